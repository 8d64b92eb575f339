// A run stopped part way never spoils the player's memory card. A state
// load puts the card back whole: a run killed at any point where the load
// writes (a write, a flush, a sync or a rename of any file) leaves the card
// file as it was or as the state holds it, never a mixture. A new card, or a
// blank one, is formatted so that a run killed or refused at any write leaves
// a card the next run formats, or a formatted one. Each run goes on in a
// child process that stops at its n-th write point, for n = 1, 2, ... until
// a run goes to its end. The write points are this binary's own definitions
// of those functions, which the runtime linked into it calls; until a child
// arms them they pass every call on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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

// How an armed child stops at its write point: it dies there, or that
// write and every one after it fail, as on a disk that has filled up.
enum class Stop : std::uint8_t {
    kill,
    fail
};

// The write point at which an armed child stops; 0: unarmed.
long stopAt = 0;
Stop stopBy = Stop::kill;
long reached = 0;

// True when the call is to fail rather than be made.
bool writePoint() {
    if (stopAt == 0 || ++reached < stopAt) {
        return false;
    }
    if (stopBy == Stop::kill) {
        ::raise(SIGKILL);
    }
    errno = ENOSPC;
    return true;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
    return writePoint() ? -1 : ::syscall(SYS_write, fd, data, count);
}

int fsync(int fd) { return writePoint() ? -1 : static_cast<int>(::syscall(SYS_fsync, fd)); }

int rename(const char* from, const char* to) noexcept {
    return writePoint() ? -1 : static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) noexcept {
    return writePoint() ? -1 : static_cast<int>(::syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, flags));
}

int fflush(std::FILE* stream) {
    using Flush = int (*)(std::FILE*);
    static const Flush real = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, "fflush"));
    if (writePoint()) {
        // What the stream holds never reaches the file.
        if (stream != nullptr) {
            ::__fpurge(stream);
        }
        return EOF;
    }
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

// Nothing but zeros and bytes of the blank formatted card.
bool partOfBlankCard(const Bytes& bytes) {
    const Bytes blank = cardFilledWith(0);
    if (bytes.size() > blank.size()) {
        return false;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != 0 && bytes[at] != blank[at]) {
            return false;
        }
    }
    return true;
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
        return inChildStoppedAt(n, Stop::kill, [&](Game& game) {
            game.memcard.init();
            armAt(n, Stop::kill);
            std::string error;
            const bool loaded = psx::state::loadFromFile(game.core, statePath, error).has_value();
            armAt(0, Stop::kill);
            if (!loaded) {
                std::fprintf(stderr, "the load was refused: %s\n", error.c_str());
            }
            return loaded ? 0 : 1;
        });
    }

    // The card opened in a child that stops at write point `n` as `how`
    // says: whether it ran to its end without reaching that point.
    bool openStoppedAt(long n, Stop how) {
        const std::optional<int> exit = inChildStoppedAt(n, how, [&](Game& game) {
            armAt(n, how);
            game.memcard.init();
            armAt(0, how);
            return reached >= n ? 1 : 0;
        });
        return exit == 0;
    }

    // Arms the write points to stop at the n-th as `how` says; 0 disarms them.
    static void armAt(long n, Stop how) {
        stopBy = how;
        stopAt = n;
    }

    // `body` over a machine of its own in a child: the child's exit status,
    // none when it was killed at a write point.
    static std::optional<int> inChildStoppedAt(long n, Stop how, const std::function<int(Game&)>& body) {
        const pid_t child = testsupport::fork_without_threads();
        if (child == 0) {
            testsupport::NullRuntime runtime;
            const auto game = std::make_unique<Game>(runtime);
            ::_exit(body(*game));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(how, Stop::kill) << "at write point " << n;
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

namespace {

// A new card, or a blank one, stopped at any of the writes that make it a
// card, by a kill or by a disk that fills up: what is left holds nothing but
// part of a blank card (or nothing at all), and the next run formats it.
TEST_F(CardKillTest, ACardStoppedAtAnyWriteOfItsFormattingIsFormattedByTheNextRun) {
    const Bytes blank = cardFilledWith(0);
    Bytes halfFormatted(blank.size(), 0);
    std::copy_n(blank.begin(), 5 * psx::platform::card::kFrameBytes, halfFormatted.begin());
    const struct {
        std::string what;
        std::optional<Bytes> image;  // none: no file
    } cases[] = {
        {"no card", std::nullopt},
        {"a blank card", Bytes(blank.size(), 0)},
        {"a card an older version left half formatted", halfFormatted},
    };
    knobtesting::RuntimeValue playersCard{"ORVANTA_CARD", cardPath.string()};
    for (const auto& c : cases) {
        for (const Stop how : {Stop::kill, Stop::fail}) {
            SCOPED_TRACE(c.what + (how == Stop::kill ? ", killed" : ", out of room"));
            constexpr long kMostWritePoints = 200;
            long n = 1;
            for (; n < kMostWritePoints; ++n) {
                std::filesystem::remove(cardPath);
                if (c.image) {
                    testsupport::writeBytes(cardPath, *c.image);
                }
                const bool ranToItsEnd = openStoppedAt(n, how);
                if (std::filesystem::exists(cardPath)) {
                    ASSERT_TRUE(partOfBlankCard(testsupport::readBytes(cardPath))) << "stopped at write point " << n;
                }
                testsupport::NullRuntime runtime;
                Game nextRun(runtime);
                nextRun.memcard.init();
                EXPECT_TRUE(nextRun.memcard.isOpen()) << "stopped at write point " << n;
                ASSERT_EQ(testsupport::readBytes(cardPath), blank) << "stopped at write point " << n;
                if (ranToItsEnd) {
                    break;
                }
            }
            EXPECT_LT(n, kMostWritePoints) << "a run went to its end";
            EXPECT_GT(n, 1) << "making the card has write points";
        }
    }
}

}  // namespace
