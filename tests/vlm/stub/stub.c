/* The stub title: stands in for the game in the title port's tests and on
 * the stub disc. Every routine the port calls or overrides has a slot at its
 * fixed address (routines/<area>.def) that jumps to a body here; a body logs its
 * call and follows the script in guest RAM (script.h), except the draw
 * section's steps, which are logged where the resident frame calls them
 * (drawing.c). The bodies below do a little more, where the port relies on
 * what the game's routine does. */
#include "stub.h"
#include "bios.h"
#include "script.h"

#define WORD(address) (*(volatile unsigned*)(address))
#define HALF(address) (*(volatile short*)(address))
#define BYTE(address) (*(volatile unsigned char*)(address))

#define RAM_BEGIN 0x80000000u
#define RAM_END 0x80200000u
#define COUNTED_ROUTINES 96

/* Guest words the bodies below read or write. */
#define DEFERRED_DISPLAY_REQUEST 0x800A10F8u
#define FRAME_BASE 0x800A1468u
#define OVERLAY_MODE_A 0x800A1260u
#define OVERLAY_MODE_B 0x800A12E8u
#define EXIT_MODE 0x800A136Eu
#define EXIT_COUNTDOWN 0x800A155Cu
#define CHAIN_HEAD_OFFSET 0x18A0u

/* The GPU's DMA channel and the display control port. */
#define DMA_GPU_ADDRESS (*(volatile unsigned*)0x1F8010A0)
#define DMA_GPU_BLOCK (*(volatile unsigned*)0x1F8010A4)
#define DMA_GPU_CONTROL (*(volatile unsigned*)0x1F8010A8)
#define DMA_PRIORITY_CONTROL (*(volatile unsigned*)0x1F8010F0)
#define DMA_GPU_ENABLE 0x00000800u
#define DMA_LINKED_LIST_FROM_RAM 0x01000401u
#define GP1 (*(volatile unsigned*)0x1F801814)
#define GP1_DMA_TO_GPU 0x04000002u

__attribute__((section(".script"))) struct VlmStubScript script = {
    .trace = 1,
    .steps =
        {
            /* The front-end poll answers event 1: play. */
            {.routine = 0x8007BC74,
             .flags = VLM_STUB_MATCHES_A0,
             .a0 = 2,
             .stores = {{.address = 0x800A1374, .value = 1, .size = 4}}},
            /* The interactive selection picks level index 2. */
            {.routine = 0x80041240, .stores = {{.address = 0x800A1530, .value = 2, .size = 2}}},
            /* The play loop's entry waits at its field barrier, for the two fields of a resident frame. */
            {.routine = 0x8007AE20, .fields = 2},
        },
};

#define LEVEL(i) ((i) + 1)
__attribute__((section(".levels"))) const unsigned levelIds[VLM_STUB_LEVELS] = {
    LEVEL(0),  LEVEL(1),  LEVEL(2),  LEVEL(3),  LEVEL(4),  LEVEL(5),  LEVEL(6),  LEVEL(7),
    LEVEL(8),  LEVEL(9),  LEVEL(10), LEVEL(11), LEVEL(12), LEVEL(13), LEVEL(14), LEVEL(15),
    LEVEL(16), LEVEL(17), LEVEL(18), LEVEL(19), LEVEL(20), LEVEL(21), LEVEL(22), LEVEL(23),
};

static struct {
    unsigned routine;
    unsigned calls;
} counted[COUNTED_ROUTINES];

static int pointsIntoRam(unsigned address, unsigned alignment) {
    return address >= RAM_BEGIN && address < RAM_END - 8 && (address & (alignment - 1)) == 0;
}

static unsigned countCall(unsigned routine) {
    int i;
    for (i = 0; i < COUNTED_ROUTINES && counted[i].routine != 0; ++i) {
        if (counted[i].routine == routine) {
            return ++counted[i].calls;
        }
    }
    if (i == COUNTED_ROUTINES) {
        return 0;
    }
    counted[i].routine = routine;
    return counted[i].calls = 1;
}

static void store(const struct VlmStubStore* s) {
    if (s->size == 1) {
        BYTE(s->address) = (unsigned char)s->value;
    } else if (s->size == 2) {
        HALF(s->address) = (short)s->value;
    } else if (s->size == 4) {
        WORD(s->address) = s->value;
    }
}

static void spin(unsigned iterations) {
    while (iterations-- != 0) {
        __asm__ volatile("");
    }
}

static int applies(const struct VlmStubStep* step, unsigned routine, unsigned call, unsigned a0) {
    return step->routine == routine && (step->call == 0 || step->call == call) &&
           ((step->flags & VLM_STUB_MATCHES_A0) == 0 || step->a0 == a0);
}

Answer callRoutine(unsigned address, unsigned a0, unsigned a1, unsigned a2, unsigned a3) {
    return ((Routine)address)(a0, a1, a2, a3, 0);
}

void traceCall(unsigned routine, unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    if (script.trace == 0) {
        return;
    }
    if (pointsIntoRam(a0, 2)) {
        const volatile short* rect = (const volatile short*)a0;
        bios_printf("%X(%X, %X, %X, %X) [%X] rect {%d, %d, %d, %d}\n", routine, a0, a1, a2, a3, sp16, rect[0], rect[1],
                    rect[2], rect[3]);
    } else {
        bios_printf("%X(%X, %X, %X, %X) [%X]\n", routine, a0, a1, a2, a3, sp16);
    }
}

Answer followScript(unsigned routine, unsigned a0) {
    const unsigned call = countCall(routine);
    unsigned v0 = 0, v1 = 0;
    unsigned i, s;
    for (i = 0; i < VLM_STUB_STEP_CAPACITY && script.steps[i].routine != 0; ++i) {
        const struct VlmStubStep* step = &script.steps[i];
        if (!applies(step, routine, call, a0)) {
            continue;
        }
        for (s = 0; s < VLM_STUB_STORES; ++s) {
            store(&step->stores[s]);
        }
        if (step->calls != 0) {
            callRoutine(step->calls, step->callArgument, 0, 0, 0);
        }
        spin(step->spin);
        if (step->fields != 0) {
            callRoutine(VLM_STUB_FIELD_BARRIER, step->fields, 0, 0, 0);
        }
        if (step->flags & VLM_STUB_ANSWERS_V0) {
            v0 = step->v0;
        }
        if (step->flags & VLM_STUB_ANSWERS_V1) {
            v1 = step->v1;
        }
    }
    return ((Answer)v1 << 32) | v0;
}

Answer defaultBody(unsigned routine, unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(routine, a0, a1, a2, a3, sp16);
    return followScript(routine, a0);
}

/* The start-up code's main slot stands at 0x80082D58 (so that the entry is
 * at 0x80082D60), where the game's main makes its first call. */
Answer main(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    return defaultBody(0x80082D58, a0, a1, a2, a3, sp16);
}

/* The title port performs main itself; reaching it is a fault. */
Answer game_main(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x8007A9E8, a0, a1, a2, a3, sp16);
    bios_puts("the stub's main ran: the title port never runs the game's main");
    __asm__ volatile("break 0");
    return 0;
}

Answer graphics_setup(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x8003A780, a0, a1, a2, a3, sp16);
    callRoutine(0x8003A218, 0, 0, 0, 0);
    return followScript(0x8003A780, a0);
}

/* Acknowledges the frame driver's request before the script runs. */
Answer deferred_field_service(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x80021028, a0, a1, a2, a3, sp16);
    WORD(DEFERRED_DISPLAY_REQUEST) = 0;
    return followScript(0x80021028, a0);
}

/* Sends the chain at a0 to the GPU once something is linked into its head. */
Answer draw_ordering_table(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x80086054, a0, a1, a2, a3, sp16);
    if (pointsIntoRam(a0, 4) && WORD(a0) != 0) {
        GP1 = GP1_DMA_TO_GPU;
        DMA_PRIORITY_CONTROL |= DMA_GPU_ENABLE;
        DMA_GPU_ADDRESS = a0 & 0x00FFFFFFu;
        DMA_GPU_BLOCK = 0;
        DMA_GPU_CONTROL = DMA_LINKED_LIST_FROM_RAM;
    }
    return followScript(0x80086054, a0);
}

Answer level_start(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x8007BEC4, a0, a1, a2, a3, sp16);
    callRoutine(0x8007C278, 0, 0, 0, 0);
    return followScript(0x8007BEC4, a0);
}

/* What a level does each logic frame besides its draw; later tests put their
 * routines' calls here. */
__attribute__((weak)) void sceneStep(void) {}

/* A step of the draw section, traced here where the resident frame calls it:
 * the steps themselves never print, since the title re-runs them for its
 * in-betweens, where a print through the BIOS is an effect it must refuse. */
static void drawStep(unsigned routine, unsigned a0) {
    traceCall(routine, a0, 0, 0, 0, 0);
    callRoutine(routine, a0, 0, 0, 0);
}

/* The draw section's steps, in its order. */
static void draw(int alternate) {
    const unsigned base = WORD(FRAME_BASE);
    const short a = HALF(OVERLAY_MODE_A);
    const short b = HALF(OVERLAY_MODE_B);
    drawStep(0x80046A88, 0);
    drawStep(0x8002A070, 0);
    if (alternate) {
        drawStep(0x800742C4, 0);
    }
    drawStep(0x8003DEC4, base);
    if (a + b != 0) {
        if (b == 1 || a == 1) {
            drawStep(0x8003E498, base);
        } else if (a == 2) {
            drawStep(0x8003EFD4, 0);
        }
    }
    drawStep(0x8002DC2C, 0);
}

/* One logic frame of resident play, ending at the field barrier. */
static Answer residentFrame(unsigned routine, int alternate, unsigned a0) {
    callRoutine(0x80068E2C, 0, 0, 0, 0);
    callRoutine(0x8003AC58, 0, 0, 0, 0);
    sceneStep();
    draw(alternate);
    callRoutine(0x80086054, WORD(FRAME_BASE) + CHAIN_HEAD_OFFSET, 0, 0, 0);
    if (HALF(EXIT_MODE) != 0 && HALF(EXIT_COUNTDOWN) != 0) {
        HALF(EXIT_COUNTDOWN) = (short)(HALF(EXIT_COUNTDOWN) - 1);
    }
    callRoutine(VLM_STUB_FIELD_BARRIER, 2, 0, 0, 0);
    return followScript(routine, a0);
}

Answer resident_update(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x8007B254, a0, a1, a2, a3, sp16);
    return residentFrame(0x8007B254, 0, a0);
}

Answer resident_update_alternate(unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16) {
    traceCall(0x8007B850, a0, a1, a2, a3, sp16);
    return residentFrame(0x8007B850, 1, a0);
}
