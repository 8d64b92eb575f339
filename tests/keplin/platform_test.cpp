#include "keplin/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "keplin/text.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using keplin::platform::Environment;
using testsupport::ChildOptions;
using testsupport::readText;
using testsupport::run_scenario;

class TempDir : public ::testing::Test {
protected:
    static unsigned mode(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    testsupport::ScratchDirectory dir{"keplin-platform"};
};

std::string shown(const std::optional<fs::path>& path) { return path ? path->string() : "(none)"; }

TEST(PlatformDirectories, UserDataDirectoryPrefersAnAbsoluteXdgConfigHome) {
    struct Case {
        const char* home;
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/u", "/cfg", "/cfg/app"},
        {"/home/u", "cfg", "/home/u/.config/app"},
        {"/home/u", "", "/home/u/.config/app"},
        {"", "", "(none)"},
        {"home/u", "cfg", "(none)"},
        {"", "/cfg", "/cfg/app"},
    };
    for (const Case& c : cases) {
        Environment env;
        env.home = c.home;
        env.xdg_config_home = c.xdg;
        EXPECT_EQ(shown(keplin::platform::resolve_user_data_directory("app", env)), c.expected)
            << "HOME=" << c.home << " XDG_CONFIG_HOME=" << c.xdg;
    }
}

TEST(PlatformDirectories, NameMustBeOnePlainComponent) {
    Environment env;
    env.home = "/home/u";
    for (const char* bad : {"", ".", "..", "a/b", "a b", "\xc3\xa9"}) {
        EXPECT_FALSE(keplin::platform::resolve_user_data_directory(bad, env).has_value()) << bad;
    }
    EXPECT_EQ(shown(keplin::platform::resolve_user_data_directory("my-app_1.0", env)), "/home/u/.config/my-app_1.0");
}

TEST(PlatformDirectories, OtherBaseDirectoriesAndTheirFallbacks) {
    Environment env;
    env.home = "/home/u";
    EXPECT_EQ(shown(keplin::platform::resolve_data_directory("app", env)), "/home/u/.local/share/app");
    EXPECT_EQ(shown(keplin::platform::resolve_cache_directory("app", env)), "/home/u/.cache/app");
    EXPECT_EQ(shown(keplin::platform::resolve_state_directory("app", env)), "/home/u/.local/state/app");
    EXPECT_EQ(shown(keplin::platform::resolve_runtime_directory("app", env)),
              "/run/user/" + std::to_string(::getuid()) + "/app");
    env.xdg_data_home = "/d";
    env.xdg_cache_home = "/c";
    env.xdg_state_home = "/s";
    env.xdg_runtime_dir = "/r";
    EXPECT_EQ(shown(keplin::platform::resolve_data_directory("app", env)), "/d/app");
    EXPECT_EQ(shown(keplin::platform::resolve_cache_directory("app", env)), "/c/app");
    EXPECT_EQ(shown(keplin::platform::resolve_state_directory("app", env)), "/s/app");
    EXPECT_EQ(shown(keplin::platform::resolve_runtime_directory("app", env)), "/r/app");
}

TEST(PlatformDirectories, OverrideAnswersForEveryName) {
    ASSERT_TRUE(keplin::platform::set_user_data_directory("/opt/data"));
    EXPECT_EQ(shown(keplin::platform::user_data_directory("one")), "/opt/data");
    EXPECT_EQ(shown(keplin::platform::user_data_directory("two")), "/opt/data");
    EXPECT_FALSE(keplin::platform::set_user_data_directory("relative/dir"));
    EXPECT_STREQ(keplin_platform_user_data_directory("x"), "/opt/data");
    EXPECT_EQ(keplin_platform_user_data_directory(nullptr), nullptr);
    EXPECT_TRUE(keplin_platform_set_user_data_directory(nullptr));
}

KEPLIN_SCENARIO(user_data_directory_from_environment) {
    const auto directory = keplin::platform::user_data_directory("orvanta");
    std::printf("%s\n", directory ? directory->c_str() : "(none)");
    return 0;
}

TEST(PlatformDirectories, UserDataDirectoryReadsTheProcessEnvironment) {
    auto child = run_scenario("user_data_directory_from_environment",
                              ChildOptions{.env = {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative"}}});
    EXPECT_EQ(child.out, "/home/u/.config/orvanta\n");
    child = run_scenario("user_data_directory_from_environment", ChildOptions{.unset = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(child.out, "(none)\n");
}

using PlatformFiles = TempDir;

TEST_F(PlatformFiles, EnsureCreatesMissingDirectoriesPrivately) {
    std::string error;
    const fs::path nested = dir / "a" / "b";
    ASSERT_TRUE(keplin::platform::ensure_user_data_directory(nested, error)) << error;
    EXPECT_EQ(mode(nested), 0700u);

    const fs::path open = dir / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0755));
    ASSERT_TRUE(keplin::platform::ensure_user_data_directory(open, error)) << error;
    EXPECT_EQ(mode(open), 0700u);
}

TEST_F(PlatformFiles, EnsureRefusesFilesAndRelativePaths) {
    std::string error;
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(keplin::platform::ensure_user_data_directory(dir / "file", error));
    EXPECT_EQ(error, "path exists but is not a directory");
    EXPECT_FALSE(keplin::platform::ensure_user_data_directory("relative", error));
    EXPECT_EQ(error, "directory must be an absolute path");
    EXPECT_FALSE(keplin::platform::ensure_user_data_directory("", error));
    EXPECT_EQ(error, "directory must be an absolute path");
}

TEST_F(PlatformFiles, AtomicWriteReplacesWholeWithAPrivateFileAndNoLeftovers) {
    const fs::path target = dir / "settings.ini";
    std::ofstream(target) << "old content that is longer than the new one";
    std::string error;
    ASSERT_TRUE(keplin::platform::write_file_atomically(target, "new", error)) << error;
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(mode(target), 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file remains";

    ASSERT_TRUE(keplin::platform::write_file_atomically(target, "", error)) << error;
    EXPECT_EQ(readText(target), "");
}

TEST_F(PlatformFiles, AtomicWriteFailureLeavesTheTargetUntouched) {
    std::string error;
    const fs::path missing = dir / "missing" / "settings.ini";
    EXPECT_FALSE(keplin::platform::write_file_atomically(missing, "x", error));
    EXPECT_EQ(error.rfind("could not create " + missing.string() + ".orvanta-tmp.", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(": No such file or directory")) << error;

    const fs::path target = dir / "kept";
    std::ofstream(target) << "kept";
    fs::create_directory(dir / "blocker");
    EXPECT_FALSE(keplin::platform::write_file_atomically(dir / "blocker", "x", error));
    EXPECT_EQ(error, "could not replace " + (dir / "blocker").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "blocker"));

    // A new file whose name another writer takes meanwhile: the commit
    // refuses, and the other's file stays.
    const fs::path taken = dir / "card.mcr";
    std::optional<keplin::platform::PendingFile> file =
        keplin::platform::PendingFile::create(taken, fs::perms::owner_read, error);
    ASSERT_TRUE(file && file->write("ours", error)) << error;
    std::ofstream(taken) << "theirs";
    EXPECT_FALSE(file->commit_new(error));
    EXPECT_EQ(error, "could not create " + taken.string() + ": File exists");
    file.reset();
    EXPECT_EQ(readText(taken), "theirs");

    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 3) << "the failed temporary files are removed";
}

// A disk that fills up part way: the write fails with the system's reason,
// the file keeps its old content and no temporary stays. (A file-size limit
// stands in for the full disk. It runs its body beside this process's other
// threads, one of which holds a lock the body needs, as a disc's readers
// may: the body waits for the lock, not for ever, and the room is back
// afterwards.)
TEST_F(PlatformFiles, AWriteThatRunsOutOfRoomNamesTheReasonAndKeepsTheOldFile) {
    const fs::path target = dir / "dump.bin";
    std::ofstream(target) << "old";
    std::mutex shared;
    std::promise<void> taken;
    std::thread holder([&] {
        const std::lock_guard lock(shared);
        taken.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    taken.get_future().wait();
    const std::string error = testsupport::text_with_room(16, [&] {
        const std::lock_guard lock(shared);
        std::string error;
        return keplin::platform::write_file_atomically(target, std::string(4096, 'n'), error) ? "written" : error;
    });
    holder.join();
    EXPECT_EQ(error.rfind("could not write " + target.string() + ".orvanta-tmp.", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(": File too large")) << error;
    EXPECT_EQ(readText(target), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file remains";
    std::string again;
    EXPECT_TRUE(keplin::platform::write_file_atomically(target, std::string(4096, 'n'), again)) << again;
}

// The names of the directory's entries that an open reached since the
// watch began.
std::vector<std::string> openedSince(int watch) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0) {
                names.emplace_back(event->name);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    return names;
}

// A writer of the path that dies after making its temporary, before its rename.
void abandonTemporaryOf(const fs::path& path) {
    const pid_t child = testsupport::fork_without_threads();
    if (child == 0) {
        std::string error;
        const auto file = keplin::platform::PendingFile::create(path, fs::perms::owner_read, error);
        ::_exit(file ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no temporary of " << path;
}

// The entries of the directory whose names begin as the text does.
std::vector<std::string> entriesStarting(const fs::path& directory, std::string_view start) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().starts_with(start)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// A writer killed before its rename leaves its temporary behind. The next
// write of the same file removes it, but never the temporary of a writer
// still at work (it holds a lock on it, or made it a moment ago, whatever
// its modification time says), nor a file the writer did not make: another
// file's, or one merely named like a temporary, however old, nor anything so
// named that is not a regular file, which is not even opened. The temporary
// of a name too long to carry the mark is found as surely, and never taken
// for that of another long name that begins alike.
TEST_F(PlatformFiles, AWriteRemovesOnlyTheTemporariesOfDeadWritersOfTheSameFile) {
    const fs::path target = dir / "card.mcr";
    const auto made = [&](const std::string& name) {
        const fs::path path = dir / name;
        std::ofstream(path) << "half";
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return path;
    };
    const fs::path dead = made("card.mcr.orvanta-tmp.aB3dE9");
    const fs::path live = made("card.mcr.orvanta-tmp.Zz0011");
    const fs::path users = made("card.mcr.tmp.abcdef");
    const fs::path other = made("disc.mcr.orvanta-tmp.aB3dE9");
    const fs::path unlike = made("card.mcr.orvanta-tmp.toolong");
    const fs::path fifo = dir / "card.mcr.orvanta-tmp.Ff0033";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 4 + 240 + 10 bytes, two-byte characters from the fifth byte on.
    std::string accented = "save";
    for (int i = 0; i < 120; ++i) {
        accented += "\xc3\xa9";
    }
    const fs::path longDead = dir / (accented + "-one.state");
    const fs::path longOther = dir / (accented + "-two.state");
    abandonTemporaryOf(longDead);
    abandonTemporaryOf(longOther);
    const std::vector<std::string> longTemporaries = entriesStarting(dir.path(), "save");
    ASSERT_EQ(longTemporaries.size(), 2u);
    for (const std::string& name : longTemporaries) {
        EXPECT_NE(name.find(".orvanta-tmp."), std::string::npos) << name;
        EXPECT_EQ(keplin::text::printable(name), name) << "whole characters only";
    }
    // Past the grace by the clock that dates a file's making.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // Made now, dated an hour back as "cp -p" or "touch -d" leave a file.
    const fs::path young = made("card.mcr.orvanta-tmp.Yy0022");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);

    std::string error;
    ASSERT_TRUE(keplin::platform::write_file_atomically(target, "new", error)) << error;
    ::close(held);
    const std::vector<std::string> opened = openedSince(watch);
    ::close(watch);
    EXPECT_EQ(std::count(opened.begin(), opened.end(), fifo.filename().string()), 0) << "the FIFO was opened";
    EXPECT_FALSE(fs::exists(dead));
    for (const fs::path& kept : {live, young, users, other, unlike, fifo}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_EQ(readText(target), "new");

    ASSERT_TRUE(keplin::platform::write_file_atomically(longDead, "new", error)) << error;
    const std::vector<std::string> left = entriesStarting(dir.path(), "save");
    EXPECT_EQ(left.size(), 2u) << "the long name's file and the other long name's temporary";
    EXPECT_EQ(std::count(left.begin(), left.end(), longDead.filename().string()), 1);
    EXPECT_EQ(readText(longDead), "new");
}

// A name of up to the longest a directory takes is written whole, though
// its temporary cannot carry the whole name with the mark.
TEST_F(PlatformFiles, NamesUpToTheLongestADirectoryTakesAreWritten) {
    std::string accented = "save";
    for (int i = 0; i < 122; ++i) {
        accented += "\xc3\xa9";
    }
    for (const std::string& name :
         {std::string(236, 's'), std::string(237, 's'), std::string(255, 's'), accented + ".state"}) {
        SCOPED_TRACE(name.size());
        const fs::path target = dir / name;
        std::string error;
        EXPECT_TRUE(keplin::platform::write_file_atomically(target, "whole", error)) << error;
        EXPECT_EQ(readText(target), "whole");
        fs::remove(target);
        EXPECT_TRUE(fs::is_empty(dir.path())) << "no temporary stays";
    }
}

// The folder a pending file was made in is renamed before the file is done,
// and another folder takes its old name: the file lands, or is dropped,
// where it was made, and nothing reaches the new folder.
TEST_F(PlatformFiles, APendingFileStaysWithItsFolderWhenTheFolderIsRenamed) {
    for (const bool committed : {true, false}) {
        SCOPED_TRACE(committed ? "committed" : "dropped");
        const fs::path folder = dir / "captures";
        const fs::path moved = dir / "kept";
        fs::create_directories(folder);
        std::string error;
        std::optional<keplin::platform::PendingFile> file =
            keplin::platform::PendingFile::create(folder / "clip.wav", fs::perms::owner_read, error);
        ASSERT_TRUE(file) << error;
        fs::rename(folder, moved);
        fs::create_directories(folder);
        ASSERT_TRUE(file->write("whole", error)) << error;
        if (committed) {
            ASSERT_TRUE(file->commit(error)) << error;
        }
        file.reset();
        EXPECT_TRUE(fs::is_empty(folder));
        if (committed) {
            EXPECT_EQ(readText(moved / "clip.wav"), "whole");
            EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1) << "no temporary";
        } else {
            EXPECT_TRUE(fs::is_empty(moved)) << "the temporary is removed where it was made";
        }
        fs::remove_all(folder);
        fs::remove_all(moved);
    }
}

// Two processes replacing one file at once: with a shared temporary name
// their writes would interleave into one torn file. Every version a reader
// sees must be one writer's complete content.
TEST_F(PlatformFiles, ConcurrentWritersNeverInterleave) {
    const fs::path target = dir / "shared.ini";
    constexpr std::size_t kSize = 256 * 1024;
    constexpr int kRounds = 40;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = testsupport::fork_without_threads();
        if (writers[w] == 0) {
            const std::string content(kSize, w == 0 ? 'a' : 'b');
            std::string error;
            for (int round = 0; round < kRounds; ++round) {
                if (!keplin::platform::write_file_atomically(target, content, error)) {
                    _exit(1);
                }
            }
            _exit(0);
        }
    }
    int torn = 0;
    int seen = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string content = readText(target);
        if (content.empty()) {
            continue;
        }
        ++seen;
        const bool whole = content.size() == kSize && content.find_first_not_of(content[0]) == std::string::npos;
        torn += whole ? 0 : 1;
    }
    for (const pid_t writer : writers) {
        int status = 0;
        waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(torn, 0) << "of " << seen << " reads";
    const std::string last = readText(target);
    EXPECT_EQ(last.size(), kSize);
    EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
}

// A process whose environment, as /proc shows it (with a size of 0), is
// exactly `bytes` long: "cat" waiting on its input until this closes it.
class ProcessEnvironment {
public:
    explicit ProcessEnvironment(std::size_t bytes) {
        // Two variables, as the system takes no single one this long; each
        // counts its terminating NUL.
        std::string first = "A=" + std::string(bytes / 2 - 3, 'a');
        std::string second = "B=" + std::string(bytes - bytes / 2 - 3, 'b');
        char* environment[] = {first.data(), second.data(), nullptr};
        int input[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        char cat[] = "cat";
        char* arguments[] = {cat, nullptr};
        // Back once cat runs: from then on /proc shows the new environment.
        EXPECT_EQ(::posix_spawn(&pid_, "/bin/cat", &actions, nullptr, arguments, environment), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        input_ = input[1];
    }
    ~ProcessEnvironment() {
        ::close(input_);
        ::waitpid(pid_, nullptr, 0);
    }
    fs::path path() const { return fs::path("/proc") / std::to_string(pid_) / "environ"; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Each cap holds at its exact value: a file of the cap is read whole, one
// byte more is refused naming the cause. A file under /proc reports a size
// of 0 and is bounded by what its read gives, also past a cap that is a
// power of two, as a reader's buffer grows by doubling.
TEST_F(PlatformFiles, BoundedReadersTakeAFileAtTheirCapAndRefuseOneBytePast) {
    const auto file = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    const fs::path cmdline = "/proc/self/cmdline";
    bool missing = false;
    std::string error;
    const auto whole = keplin::platform::read_regular_file(cmdline, 1 << 20, missing, error);
    ASSERT_TRUE(whole) << error;
    ASSERT_GT(whole->size(), 1u);
    ASSERT_EQ(fs::file_size(cmdline), 0u) << "a size the system does not report ahead";
    const std::size_t procBytes = whole->size();

    enum class Reader {
        regular,
        text
    };
    struct Case {
        Reader reader;
        fs::path path;
        keplin::platform::TextFileLimits limits;
        std::string error;  // empty: read whole
    };
    const fs::path hundred = file("hundred", std::string(100, 'x'));
    const fs::path empty = file("empty", "");
    const fs::path lines = file("lines", "0123456789\n" + std::string(11, 'y') + "\n");
    const keplin::platform::TextFileLimits byDefault;
    const fs::path mebibyte = file("mebibyte", std::string(1 << 20, '\n'));
    const fs::path overMebibyte = file("over-mebibyte", std::string((1 << 20) + 1, '\n'));
    constexpr std::size_t kCardBytes = 131072;
    const ProcessEnvironment atCard(kCardBytes);
    const ProcessEnvironment pastCard(kCardBytes + 1);
    const keplin::platform::TextFileLimits cardCap{kCardBytes, kCardBytes};
    const std::string pastCardError = pastCard.path().string() + " is larger than 131072 bytes";
    const Case cases[] = {
        {Reader::regular, hundred, {100, 100}, ""},
        {Reader::regular, hundred, {99, 100}, hundred.string() + " is larger than 99 bytes"},
        {Reader::regular, empty, {0, 0}, ""},
        {Reader::regular, lines, {0, 0}, lines.string() + " is larger than 0 bytes"},
        {Reader::regular, cmdline, {procBytes, 0}, ""},
        {Reader::regular,
         cmdline,
         {procBytes - 1, 0},
         "/proc/self/cmdline is larger than " + std::to_string(procBytes - 1) + " bytes"},
        {Reader::text, hundred, {100, 100}, ""},
        {Reader::text, hundred, {99, 100}, hundred.string() + " is larger than 99 bytes"},
        {Reader::text, hundred, {100, 99}, hundred.string() + " line 1 is longer than 99 bytes"},
        {Reader::text, lines, {23, 11}, ""},
        {Reader::text, lines, {23, 10}, lines.string() + " line 2 is longer than 10 bytes"},
        {Reader::text, mebibyte, byDefault, ""},
        {Reader::text, overMebibyte, byDefault, overMebibyte.string() + " is larger than 1048576 bytes"},
        {Reader::regular, atCard.path(), cardCap, ""},
        {Reader::regular, pastCard.path(), cardCap, pastCardError},
        {Reader::text, atCard.path(), cardCap, ""},
        {Reader::text, pastCard.path(), cardCap, pastCardError},
        {Reader::text, cmdline, {procBytes, procBytes}, ""},
        {Reader::text,
         cmdline,
         {procBytes - 1, procBytes},
         "/proc/self/cmdline is larger than " + std::to_string(procBytes - 1) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " within " + std::to_string(c.limits.max_bytes) + "/" +
                     std::to_string(c.limits.max_line_bytes));
        error.clear();
        std::optional<std::size_t> read;
        if (c.reader == Reader::regular) {
            const auto bytes = keplin::platform::read_regular_file(c.path, c.limits.max_bytes, missing, error);
            read = bytes ? std::optional(bytes->size()) : std::nullopt;
        } else {
            const auto text = keplin::platform::read_text_file(c.path, c.limits, missing, error);
            read = text ? std::optional(text->size()) : std::nullopt;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(read.has_value(), c.error.empty());
        if (read) {
            // What /proc gives here fills the cap exactly.
            EXPECT_EQ(*read, c.path.string().starts_with("/proc/") ? c.limits.max_bytes : fs::file_size(c.path));
        }
    }
}

TEST(PlatformExecutable, PathNamesThisProgram) {
    const auto path = keplin::platform::executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "keplin_foundation_tests");
}

}  // namespace
