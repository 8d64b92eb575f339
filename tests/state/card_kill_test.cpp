// A state load puts the player's memory card back whole: a run killed at
// any point where the load writes (a write, a flush, a sync or a rename of
// any file) leaves the card file as it was or as the state holds it, never
// a mixture. Each load runs in a child process that dies at its n-th write
// point, for n = 1, 2, ... until a load runs to its end. The write points
// are this binary's own definitions of those functions, which the runtime
// linked into it calls; until a child arms them they pass every call on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "psx/game/Game.h"
#include "psx/platform/Memcard.h"
#include "psx/state/MachineState.h"
#include "psx/state/state_files.h"
#include "state_machine.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/null_runtime.h"

namespace {

// The write point at which an armed child dies; 0: unarmed.
long killAt = 0;
long reached = 0;

void writePoint() {
    if (killAt != 0 && ++reached == killAt) {
        ::raise(SIGKILL);
    }
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
    writePoint();
    return ::syscall(SYS_write, fd, data, count);
}

int fsync(int fd) {
    writePoint();
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int rename(const char* from, const char* to) noexcept {
    writePoint();
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

int fflush(std::FILE* stream) {
    using Flush = int (*)(std::FILE*);
    static const Flush real = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, "fflush"));
    writePoint();
    return real(stream);
}

}  // extern "C"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A formatted card whose data frames all hold `fill`.
Bytes cardFilledWith(std::uint8_t fill) {
    Bytes image(psx::platform::card::kImageBytes, fill);
    const auto directory = Memcard::formattedDirectory();
    std::copy(directory.begin(), directory.end(), image.begin());
    return image;
}

struct CardKillTest : ::testing::Test {
    // A state whose card holds the new image, saved by a machine on a card of its own.
    void saveState() {
        knobtesting::RuntimeValue savedCard{"ORVANTA_CARD", (directory / "saved.mcr").string()};
        testsupport::writeBytes(directory / "saved.mcr", newCard);
        testsupport::NullRuntime runtime;
        Game game(runtime);
        std::string error;
        ASSERT_TRUE(psx::state::saveToFile(game.core, statePath, error)) << error;
    }

    // The load in a child that dies at write point `n`: the child's exit
    // status, 0 when it loaded and 1 when it was refused; none when it was
    // killed there.
    std::optional<int> loadKilledAt(long n) {
        const pid_t child = testsupport::fork_without_threads();
        if (child == 0) {
            testsupport::NullRuntime runtime;
            Game game(runtime);
            game.memcard.init();
            killAt = n;
            std::string error;
            const bool loaded = psx::state::loadFromFile(game.core, statePath, error).has_value();
            killAt = 0;
            if (!loaded) {
                std::fprintf(stderr, "the load was refused: %s\n", error.c_str());
            }
            ::_exit(loaded ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL) << "at write point " << n;
            return std::nullopt;
        }
        EXPECT_TRUE(WIFEXITED(status)) << "at write point " << n;
        return WEXITSTATUS(status);
    }

    testsupport::ScratchDirectory directory{"orvanta-card-kill"};
    const std::string statePath = (directory / "new.state").string();
    const std::filesystem::path cardPath = directory / "card.mcr";
    const Bytes oldCard = cardFilledWith(0x0D);
    const Bytes newCard = cardFilledWith(0x4E);
};

TEST_F(CardKillTest, AKilledLoadLeavesTheOldCardOrTheNewOneNeverAMixture) {
    saveState();
    knobtesting::RuntimeValue playersCard{"ORVANTA_CARD", cardPath.string()};
    constexpr long kMostWritePoints = 5000;
    long n = 1;
    for (; n < kMostWritePoints; ++n) {
        testsupport::writeBytes(cardPath, oldCard);
        const std::optional<int> exit = loadKilledAt(n);
        const Bytes card = testsupport::readBytes(cardPath);
        if (exit) {
            EXPECT_EQ(*exit, 0) << "the load was refused";
            EXPECT_EQ(card, newCard) << "a load that ran to its end puts the state's card in place";
            break;
        }
        ASSERT_TRUE(card == oldCard || card == newCard) << "killed at write point " << n << ", the card is mixed";
    }
    EXPECT_LT(n, kMostWritePoints) << "a load ran to its end";
    EXPECT_GT(n, 1) << "the load has write points";
}

// A state that a section read after the card's in the file refuses: killed
// at any write point of its load, or run to its refusal, the player's card
// is as it was, never the refused state's.
TEST_F(CardKillTest, ARefusedLoadKilledAnywhereLeavesThePlayersCardAsItWas) {
    saveState();
    testsupport::writeBytes(statePath, statetest::withSection(testsupport::readBytes(statePath), "sio",
                                                              [](Bytes& payload) { payload[0] = 9; }));
    knobtesting::RuntimeValue playersCard{"ORVANTA_CARD", cardPath.string()};
    constexpr long kMostWritePoints = 5000;
    long n = 1;
    for (; n < kMostWritePoints; ++n) {
        testsupport::writeBytes(cardPath, oldCard);
        const std::optional<int> exit = loadKilledAt(n);
        ASSERT_EQ(testsupport::readBytes(cardPath), oldCard) << "write point " << n << " saw the refused state's card";
        if (exit) {
            EXPECT_EQ(*exit, 1) << "the load was not refused";
            break;
        }
    }
    EXPECT_LT(n, kMostWritePoints) << "a load ran to its refusal";
}

}  // namespace
