#pragma once

// A machine running the stub title (stub/stub.c) under the title's runtime,
// as a session boots it but without a window: the stub's executable
// admitted, the SDK copies bound and the title's overrides installed, the
// program started when asked. Tests steer the stub through its script in
// guest RAM (stub/script.h) and read what it did from the guest channel.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu/ImageCatalog.h"
#include "cpu/NativeDispatcher.h"
#include "game/frame/FrameDriver.h"
#include "game/runtime/Runtime.h"
#include "game/runtime/Session.h"
#include "keplin/fatal.h"
#include "psx/audio/spu_kit.h"
#include "psx/frame/FrameLoopShell.h"
#include "psx/game/Game.h"
#include "support/guest_program.h"
#include "support/idle_render_state.h"
#include "support/log_capture.h"
#include "vlm/stub/script.h"

namespace vlmtest {

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// One runtime for every machine, as the product's catalog holds one.
inline vlm::Runtime& runtime() {
    static vlm::Runtime shared;
    return shared;
}

// A step of the script (see VlmStubStep), with every field defaulted.
struct Step {
    std::uint32_t routine = 0;
    std::uint32_t call = 0;
    std::uint32_t a0 = 0;
    std::uint32_t flags = 0;
    std::uint32_t v0 = 0;
    std::uint32_t v1 = 0;
    std::uint32_t calls = 0;
    std::uint32_t callArgument = 0;
    std::uint32_t spin = 0;
    std::uint32_t fields = 0;
    VlmStubStore store{0, 0, 0};
    VlmStubStore secondStore{0, 0, 0};
};
static_assert(sizeof(Step) == sizeof(VlmStubStep));

// Steps for the common cases.
inline Step answering(std::uint32_t routine, std::uint32_t v0) {
    return {.routine = routine, .flags = VLM_STUB_ANSWERS_V0, .v0 = v0};
}
inline Step waiting(std::uint32_t routine, std::uint32_t fields) { return {.routine = routine, .fields = fields}; }
inline Step storing(std::uint32_t routine, std::uint32_t address, std::uint32_t value, std::uint32_t size) {
    return {.routine = routine, .store = {address, value, size}};
}

// The stub's script, written through the machine's stores.
class Script {
public:
    explicit Script(Core& core) : core(core) {}

    // No step: every routine answers 0 and changes nothing.
    void clear() { core.mem_w32(stepAddress(0), 0, kMapped); }
    // Appends a step after the last.
    void add(const Step& step) {
        unsigned index = 0;
        while (core.mem_r32(stepAddress(index)) != 0) {
            ++index;
        }
        if (index + 1 >= VLM_STUB_STEP_CAPACITY) {
            keplin::fatal("vlm-stub", "the stub's script holds {} steps at most", VLM_STUB_STEP_CAPACITY - 1);
        }
        std::array<std::uint32_t, sizeof(Step) / 4> words{};
        std::memcpy(words.data(), &step, sizeof(Step));
        for (unsigned i = 0; i < words.size(); ++i) {
            core.mem_w32(stepAddress(index) + 4 * i, words[i], kMapped);
        }
        core.mem_w32(stepAddress(index + 1), 0, kMapped);
    }
    void trace(bool on) { core.mem_w32(VLM_STUB_SCRIPT, on ? 1 : 0, kMapped); }

private:
    static std::uint32_t stepAddress(unsigned index) {
        return VLM_STUB_STEPS + index * static_cast<std::uint32_t>(sizeof(VlmStubStep));
    }

    Core& core;
};

// The machines step as fast as they run: nothing sleeps to a present's deadline.
inline psx::config::Config unpaced() {
    psx::config::set_runtime("ORVANTA_NOPACE", "1");
    psx::config::Config config;
    config.nopace = true;
    return config;
}

struct StubMachine {
    StubMachine() {
        game->displayPresenter.setRenderState(&render);
        const std::vector<std::uint8_t> exe = testsupport::guestExecutable("vlm_stub");
        const psx::cpu::PsxExeLoad load = runtime().admitExecutable(core(), exe);
        if (!load.ok) {
            keplin::fatal("vlm-stub", "the stub title was refused: {}", load.error);
        }
        psx::audio::spu::init(game->spuDevice);
        shell.bindRunningCore(core());
        game->spuAudio.init();
        game->pad.init();
        runtime().registerOverrides(*game);
        shell.prepareProduct(game->core);
    }

    Core& core() { return game->core; }
    vlm::Session& session() { return vlm::session(core()); }
    vlm::FrameDriver& driver() { return static_cast<vlm::FrameDriver&>(game->requireFrameDriver()); }
    Script script() { return Script(core()); }

    // The native start-up and main's prefix, as the session's boot ends.
    void start() { runtime().startProgram(core()); }
    // One host field turn.
    void step() { shell.step(core(), ++frames); }

    testsupport::IdleRenderState render;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime(), unpaced());
    psx::frame::FrameLoopShell shell;
    std::uint32_t frames = 0;
};

// The stub's lines about calls of one routine, as "8003FCB8(1, 0, 0, 0) [...]...".
inline std::vector<std::string> callsOf(const std::vector<std::string>& lines, std::uint32_t routine) {
    const std::string prefix = "[guest] " + fmt::format("{:X}(", routine);
    std::vector<std::string> calls;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            calls.push_back(line.substr(8));
        }
    }
    return calls;
}

}  // namespace vlmtest
