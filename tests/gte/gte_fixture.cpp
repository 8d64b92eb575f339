#include "gte_fixture.h"

namespace gte_test {
Hooks hooks;
}

// Records the vertex and, as the host does, pushes it into the current
// state's precise FIFO, so the state tests see which state was current.
extern "C" void PGXP_pushSXYZ2f(float x, float y, float z, uint32_t sxy) {
    gte_test::hooks.pushed.push_back({x, y, z, sxy});
    if (GTE_State* s = GTE_CurState()) {
        s->precise[0] = s->precise[1];
        s->precise[1] = s->precise[2];
        s->precise[2] = {x, y, z, 0, 0};
    }
}

extern "C" bool PGXP_NCLIP_valid(void) { return gte_test::hooks.preciseNclipValid; }

extern "C" float PGXP_NCLIP(void) { return gte_test::hooks.preciseNclip; }
