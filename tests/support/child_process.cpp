/*
 * Lets a test rerun its own executable as a child that runs one registered scenario instead of the
 * tests. run_scenario spawns /proc/self/exe with the scenario's name in KEPLIN_TEST_SCENARIO and
 * captures its output in memory files. In the child, a static initializer sends stdout to the null
 * device, and a global test environment restores it, runs the scenario and exits before any test
 * starts. The other helpers filter output lines, cap file sizes, and fork only when the process
 * has one thread.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// The process environment, read to build each child's environment.
extern char** environ;

namespace testsupport {

namespace {

constexpr const char* kScenarioVariable = "KEPLIN_TEST_SCENARIO";

// Allocated and never freed, so registrations from static initializers in any file find it,
// whatever the order of static construction and destruction.
std::map<std::string, ScenarioBody>& scenarios() {
    static auto* const table = new std::map<std::string, ScenarioBody>;
    return *table;
}

// In a child, the test framework's banner would land in the scenario's
// standard output; it goes to the null device until the scenario starts.
int g_saved_stdout = -1;

// Runs during static initialization, before the test framework prints anything; the saved
// descriptor is kept for ScenarioRunner to restore.
const bool g_child_stdout_parked = [] {
    if (std::getenv(kScenarioVariable) == nullptr) {
        return false;
    }
    g_saved_stdout = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
    return true;
}();

class ScenarioRunner : public ::testing::Environment {
public:
    // Runs once the tests start and before any of them. In the parent it returns; in the child it
    // always ends the process, with 125 for an unknown name or the scenario's own code.
    void SetUp() override {
        const char* name = std::getenv(kScenarioVariable);
        if (name == nullptr) {
            return;
        }
        // Flushes what was buffered while stdout pointed at the null device, so that text goes
        // there and not into the scenario's output.
        std::fflush(stdout);
        dup2(g_saved_stdout, STDOUT_FILENO);
        const auto found = scenarios().find(name);
        if (found == scenarios().end()) {
            std::fprintf(stderr, "no scenario named %s\n", name);
            std::exit(125);
        }
        const int code = found->second();
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(code);
    }
};

[[maybe_unused]] ::testing::Environment* const g_runner = ::testing::AddGlobalTestEnvironment(new ScenarioRunner);

// rfind(prefix, 0) == 0 tests for a prefix, so the project's ORVANTA_ and KEPLIN_ variables are
// never inherited.
bool inherited(std::string_view entry) { return entry.rfind("ORVANTA_", 0) != 0 && entry.rfind("KEPLIN_", 0) != 0; }

std::vector<std::string> child_environment(std::string_view name, const ChildOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view key = text.substr(0, text.find('='));
        // An entry is dropped when its prefix is not inherited, when options.env sets the key
        // again below, or when options.unset names it; a stale scenario variable is thus replaced,
        // never doubled.
        bool dropped = !inherited(text) || options.env.count(std::string(key)) != 0;
        for (const std::string& unset : options.unset) {
            dropped = dropped || key == unset;
        }
        if (!dropped) {
            env.emplace_back(text);
        }
    }
    for (const auto& [key, value] : options.env) {
        env.push_back(key + "=" + value);
    }
    env.push_back(std::string(kScenarioVariable) + "=" + std::string(name));
    return env;
}

// Rewinds first because the child's writes left the shared offset at the end; the descriptor is
// closed here.
std::string read_all(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

}  // namespace

ScenarioRegistration::ScenarioRegistration(const char* name, ScenarioBody body) { scenarios()[name] = body; }

ChildResult run_scenario(std::string_view name, const ChildOptions& options) {
    std::vector<std::string> env = child_environment(name, options);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        // The pointers stay valid only while `env` is alive and not resized, which holds until the
        // spawn returns.
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};

    // The memory files are close-on-exec, but the dup2 onto descriptors 1 and 2 in the child
    // yields descriptors without that flag, so only the copies survive the exec.
    const int out = memfd_create("scenario-out", MFD_CLOEXEC);
    const int err = memfd_create("scenario-err", MFD_CLOEXEC);
    // Spawned, not forked: this process may have threads, and the new one
    // starts from the program's beginning with none of their state.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    // Writes out this process's buffered output before the child starts writing.
    std::fflush(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildResult result;
    if (spawned != 0) {
        result.err = std::string("cannot start the scenario: ") + std::strerror(spawned);
        close(out);
        close(err);
        return result;
    }
    int status = 0;
    // Retries only on EINTR; if neither exit nor signal is reported, ChildResult keeps its
    // defaults for both.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = read_all(out);
    result.err = read_all(err);
    return result;
}

// A last line without a newline is still checked, and a trailing newline adds no empty line, since
// the loop stops once start reaches the size.
std::vector<std::string> lines_with(const std::string& output, std::string_view text) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(start, end - start);
        if (line.find(text) != std::string::npos) {
            found.push_back(line);
        }
        start = end + 1;
    }
    return found;
}

void limit_file_size(std::uint64_t bytes) {
    // Ignoring SIGXFSZ makes a write past the limit fail instead of killing the process; soft and
    // hard limits are both set, so this process cannot raise them again.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

namespace {

// This process's file-size limit lowered to `room` for its lifetime, and
// SIGXFSZ ignored, so that a write past the limit fails instead of ending
// the process; both put back as they were at its end.
class FileRoom {
public:
    // getrlimit fills saved_ before the new limit is computed; the soft limit is capped at the
    // hard one, since setrlimit refuses a soft limit above it.
    explicit FileRoom(std::uint64_t room) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedAction_);
        // Only the soft limit: the hard one stays, so that it can be raised again.
        const rlimit limited{std::min(static_cast<rlim_t>(room), saved_.rlim_max), saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileRoom(const FileRoom&) = delete;
    FileRoom& operator=(const FileRoom&) = delete;
    // Restores the limit before the signal action, so SIGXFSZ is still ignored while the limit is
    // lifted.
    ~FileRoom() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
};

// Counts the entries of /proc/self/task, one per thread of this process.
std::size_t thread_count() {
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

}  // namespace

// The limit holds only while body runs; its result is built before the FileRoom destructor
// restores the limit.
std::string text_with_room(std::uint64_t room, const std::function<std::string()>& body) {
    const FileRoom limited(room);
    return body();
}

pid_t fork_without_threads() {
    // Aborts rather than forks unless this is the only thread, since a child can inherit a lock
    // held by a thread it does not have.
    if (const std::size_t threads = thread_count(); threads != 1) {
        std::fprintf(stderr,
                     "a test forks this process while it runs %zu threads; the copy could wait for ever on a lock "
                     "one of them held\n",
                     threads);
        std::abort();
    }
    // Flushing first keeps buffered output from being written by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::abort();
    }
    return child;
}

}  // namespace testsupport
