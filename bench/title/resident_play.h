#pragma once

#include <cstdio>
#include <cstdlib>

#include "vlm/stub_machine.h"

namespace benchtitle {

inline constexpr int kEntrySteps = 30;

// The title benches measure resident play: the stub machine is started and
// stepped until it gets there, with its own logging then off; a stub that
// does not get there ends the bench with status 1.
inline void enterResidentPlay(vlmtest::StubMachine& m) {
    m.start();
    for (int i = 0; i < kEntrySteps && m.driver().calls().outerLoop.step != vlm::OuterStep::residentPlay; ++i) {
        m.step();
    }
    if (m.driver().calls().outerLoop.step != vlm::OuterStep::residentPlay) {
        std::fprintf(stderr, "the stub did not reach resident play in %d steps\n", kEntrySteps);
        std::exit(1);
    }
    m.script().trace(false);
}

}  // namespace benchtitle
