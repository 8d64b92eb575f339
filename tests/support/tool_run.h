#pragma once

// Runs a program from a test or benchmark with an argument vector, never
// through a shell, and hands back its exit status and what it printed. Header
// only, so that a benchmark can use it without the test libraries.
//
//   const auto run = testsupport::runProgram({"chdman", "info", "-i", image});
//   ASSERT_EQ(run.status, 0) << run.output;
//
// A binary that names the disc writer in orvanta_test(... TOOLS mkdisc) runs
// it with runMkdisc (mkdisc --help lists the options):
//
//   const auto run = testsupport::runMkdisc({"--data-frames", "301", sourceDir, outputChd});
//
// A run that must end by itself, where a fault would make it wait forever,
// takes a time limit: past it the program is killed and the run comes back
// with status -1 and a last line saying so, so that the test fails by its
// own assertion within that time and not at the test runner's timeout:
//
//   const auto run = testsupport::runProgram({program}, std::chrono::seconds(20));

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

struct ToolRun {
    int status = -1;     // exit status; -1 when the program did not start or did not exit normally
    std::string output;  // what it wrote to standard output and error
};

// `words` begins with the program: a path, or a name looked up in PATH. A
// `limit` of zero waits as long as the program runs.
inline ToolRun runProgram(std::vector<std::string> words,
                          std::chrono::milliseconds limit = std::chrono::milliseconds::zero()) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    ToolRun run;
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool overran = false;
    char buffer[4096];
    for (;;) {
        int wait = -1;
        if (limit > std::chrono::milliseconds::zero()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) {
                overran = spawned == 0;
                break;
            }
            wait = static_cast<int>(left.count());
        }
        pollfd readable{pipe[0], POLLIN, 0};
        const int ready = poll(&readable, 1, wait);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        const ssize_t got = ready > 0 ? read(pipe[0], buffer, sizeof buffer) : -1;
        if (got > 0) {
            run.output.append(buffer, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe[0]);
    if (overran) {
        kill(child, SIGKILL);
        run.output += "\n" + words[0] + " did not end within " + std::to_string(limit.count()) + " ms: killed";
    }
    if (spawned != 0) {
        run.output += "cannot start " + words[0];
        return run;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

#ifdef ORVANTA_TOOL_MKDISC
inline ToolRun runMkdisc(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {ORVANTA_TOOL_MKDISC};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(std::move(words));
}
#endif

}  // namespace testsupport
