/*
 * Each call builds a C argument vector, has SpawnActions set the child's standard streams, starts
 * the program with posix_spawnp and waits for it. Only on failure does logTail read back the end
 * of the shared log to put into the thrown message, so the log file must be the one given to
 * SpawnActions.
 */
#include "run_program.h"

#include "files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/core.h>

extern char** environ;

namespace {

// A failing program's message carries at most this many bytes of the log; a 5,000-byte log gives
// its bytes 3,000 to 4,999.
constexpr size_t kLogTailBytes = 2000;

// A log that cannot be read yields an empty tail, so the program's own failure is still what gets
// reported.
std::string logTail(const std::string& logPath) {
    try {
        const std::vector<uint8_t> log = readWholeFile(logPath);
        const size_t from = log.size() > kLogTailBytes ? log.size() - kLogTailBytes : 0;
        return std::string(log.begin() + from, log.end());
    } catch (const std::runtime_error&) {
        return {};
    }
}

// Owns file actions the child applies in order: fd 0 on /dev/null, fd 1 opened to append to the
// log (created with mode 0644 if absent), then fd 2 made a copy of fd 1, so both streams share one
// append position.
class SpawnActions {
public:
    explicit SpawnActions(const std::string& logPath) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

void runProgram(const std::vector<std::string>& arguments, const std::string& logPath) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The strings stay owned by `arguments`, which outlives the spawn; the cast only matches
        // posix_spawnp's parameter type.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // posix_spawnp needs the vector closed by a null pointer.
    argv.push_back(nullptr);

    const std::string& program = arguments.front();
    const SpawnActions actions(logPath);
    pid_t child = 0;
    // posix_spawnp returns its error number instead of setting errno.
    if (const int error = posix_spawnp(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ)) {
        throw std::runtime_error(fmt::format("cannot run {}: {}", program, std::strerror(error)));
    }

    int status = 0;
    // A wait interrupted by a signal is retried; any other error abandons the child.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(fmt::format("lost track of {}: {}", program, std::strerror(errno)));
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return;
    }
    // An exit with 2 reads "exit status 2", a kill by signal 9 reads "signal 9".
    const std::string how = WIFEXITED(status) ? fmt::format("exit status {}", WEXITSTATUS(status))
                                              : fmt::format("signal {}", WTERMSIG(status));
    throw std::runtime_error(fmt::format("{} failed ({}):\n{}", program, how, logTail(logPath)));
}
