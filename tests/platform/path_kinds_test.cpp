// Every reader of a file the player or a tool names (a save state, a pad
// recording, the memory card, the remembered disc path, the picker's logo)
// offered what is no file of its kind: a directory, a FIFO with no writer
// (a read would wait for ever), a link to an endless device and a 4 GiB
// (sparse) file. Each is refused at once with a line naming the path and
// the cause; nothing is read whole, nothing waits and nothing is changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "keplin/cvar.h"
#include "psx/game/Game.h"
#include "psx/host/SavedDisc.h"
#include "psx/host/SavedLogo.h"
#include "psx/input/PadRecordReplay.h"
#include "psx/state/state_files.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

namespace fs = std::filesystem;

// Ends the binary should a reader wait, which none may.
constexpr unsigned kHangGuardSeconds = 60;
constexpr std::uintmax_t kHugeBytes = std::uintmax_t{4} << 30;

constexpr psx::host::TitleIdentity kTitle{
    .displayName = "Kinds", .serial = "TEST_000.07", .slug = "kinds", .sha256 = {}, .bootFile = {}};

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

struct PathKinds : ::testing::Test {
    // The refusal a reader gives for the path: its error text or its log lines.
    std::string stateLoad(const fs::path& path) {
        testsupport::NullRuntime runtime;
        Game game(runtime);
        std::string error;
        EXPECT_FALSE(psx::state::loadFromFile(game.core, path.string(), error));
        return error;
    }
    std::string padReplay(const fs::path& path) {
        psx::input::PadRecordReplay session;
        psx::input::PadSessionConfig config;
        config.recordPath = (directory / "sink.pad").string();
        config.replayPath = path.string();
        testsupport::LogCapture log;
        session.configure(config);
        EXPECT_FALSE(session.replayPending());
        return joined(log.lines());
    }
    std::string card(const fs::path& path) {
        knobtesting::RuntimeValue knob{"ORVANTA_CARD", path.string()};
        testsupport::NullRuntime runtime;
        Game game(runtime);
        testsupport::LogCapture log;
        game.memcard.init();
        EXPECT_FALSE(game.memcard.isOpen());
        EXPECT_TRUE(game.memcard.snapshot().bytes.empty());
        return joined(log.lines());
    }
    std::string discPath(const fs::path& path) {
        psx::host::SavedDisc disc(kTitle);
        disc.file.path = path;
        testsupport::LogCapture log;
        EXPECT_FALSE(disc.load());
        return joined(log.lines());
    }
    std::string pickerLogo(const fs::path& path) {
        psx::host::SavedLogo logo(kTitle);
        logo.file.path = path;
        testsupport::LogCapture log;
        EXPECT_FALSE(logo.load());
        return joined(log.lines());
    }

    testsupport::ScratchDirectory directory{"orvanta-path-kinds"};
};

TEST_F(PathKinds, EveryReaderRefusesWhatIsNoFileOfItsKindAtOnceNamingTheCause) {
    ::alarm(kHangGuardSeconds);
    const fs::path folder = directory / "a-directory";
    fs::create_directory(folder);
    const fs::path fifo = directory / "a-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = directory / "zero-link";
    fs::create_symlink("/dev/zero", zero);
    const fs::path huge = directory / "huge";
    testsupport::writeBytes(huge, std::vector<std::uint8_t>{'M', 'C'});
    fs::resize_file(huge, kHugeBytes);

    struct Kind {
        fs::path path;
        std::vector<std::string> causes;  // one of them, in lower case
    };
    const Kind kinds[] = {
        {folder, {"is a directory"}},
        {fifo, {"is a fifo"}},
        {zero, {"is a character device"}},
        {huge, {"is larger than", "longer than a card image's"}},
    };
    struct Reader {
        const char* name;
        std::function<std::string(const fs::path&)> refusal;
    };
    const Reader readers[] = {
        {"state load", [&](const fs::path& p) { return stateLoad(p); }},
        {"pad replay", [&](const fs::path& p) { return padReplay(p); }},
        {"memory card", [&](const fs::path& p) { return card(p); }},
        {"disc-path", [&](const fs::path& p) { return discPath(p); }},
        {"picker logo", [&](const fs::path& p) { return pickerLogo(p); }},
    };
    for (const Kind& kind : kinds) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " of " + kind.path.filename().string());
            const std::string text = reader.refusal(kind.path);
            EXPECT_NE(text.find(kind.path.string()), std::string::npos) << text;
            EXPECT_TRUE(std::ranges::any_of(kind.causes, [&](const std::string& cause) {
                return lower(text).find(cause) != std::string::npos;
            })) << text;
        }
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));

    // Nor does a recording wait for a FIFO's reader that never comes.
    psx::input::PadRecordReplay session;
    psx::input::PadSessionConfig recordToFifo;
    recordToFifo.recordPath = fifo.string();
    testsupport::LogCapture log;
    session.configure(recordToFifo);
    EXPECT_TRUE(log.contains("recording sink NOT opened: cannot create " + fifo.string() +
                             ": it is a FIFO that no program reads"));
    EXPECT_EQ(fs::file_size(huge), kHugeBytes) << "the card that is too long is left as it was";
    ::alarm(0);
}

// Each reader's cap holds at its exact value: a file of the cap's size gets
// past the size check (whatever its content then earns), one byte more is
// refused before it is read, naming the path and the cap.
TEST_F(PathKinds, EveryReaderTakesAFileOfItsCapAndRefusesOneBytePast) {
    struct Reader {
        const char* name;
        std::uintmax_t cap;
        std::function<std::string(const fs::path&)> outcome;
    };
    const Reader readers[] = {
        {"state load", std::uintmax_t{64} << 20,
         [&](const fs::path& p) {
             testsupport::NullRuntime runtime;
             Game game(runtime);
             std::string error;
             psx::state::loadFromFile(game.core, p.string(), error);
             return error;
         }},
        {"pad replay", psx::input::PadRecordReplay::kMaxReplayBytes, [&](const fs::path& p) { return padReplay(p); }},
        {"disc-path", 4096,
         [&](const fs::path& p) {
             psx::host::SavedDisc disc(kTitle);
             disc.file.path = p;
             testsupport::LogCapture log;
             disc.load();
             return joined(log.lines());
         }},
        {"picker logo", 16 + std::uintmax_t{psx::host::SavedLogo::kMaxSide} * psx::host::SavedLogo::kMaxSide * 4,
         [&](const fs::path& p) {
             psx::host::SavedLogo logo(kTitle);
             logo.file.path = p;
             testsupport::LogCapture log;
             logo.load();
             return joined(log.lines());
         }},
        {"settings file", 1 << 20,
         [](const fs::path& p) {
             std::string error;
             keplin::cvar::load_file(p, error);
             return error;
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const fs::path file = directory / "capped";
        // Blank lines, which every text reader takes, up to the cap or 1 MiB.
        testsupport::writeBytes(file, std::vector<std::uint8_t>(std::min<std::uintmax_t>(reader.cap, 1 << 20), '\n'));
        fs::resize_file(file, reader.cap);
        const std::string atCap = reader.outcome(file);
        EXPECT_EQ(atCap.find("larger than"), std::string::npos) << atCap;
        fs::resize_file(file, reader.cap + 1);
        const std::string past = reader.outcome(file);
        EXPECT_NE(past.find(file.string() + " is larger than " + std::to_string(reader.cap) + " bytes"),
                  std::string::npos)
            << past;
        fs::remove(file);
    }
}

}  // namespace
