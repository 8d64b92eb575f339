#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Environment-dependent code is tested in a child process: runtime variables
// read the environment once, during static initialisation. A test binary
// declares scenarios with KEPLIN_SCENARIO; run_scenario starts the binary
// again with a chosen environment, the scenario runs instead of the tests,
// and its exit code and output come back to the parent.
namespace testsupport {

struct ChildOptions {
    // Set in the child after every ORVANTA_* and KEPLIN_* variable of the
    // parent has been removed.
    std::map<std::string, std::string> env{};
    std::vector<std::string> unset{};
    // Empty: the parent's working directory.
    std::string working_directory{};
};

struct ChildResult {
    int exit_code = -1;  // -1 when the child ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

ChildResult run_scenario(std::string_view name, const ChildOptions& options = {});

// Every line of a child's output that holds the text.
std::vector<std::string> lines_with(const std::string& output, std::string_view text);

// A full disk, for a scenario's process: from now on its files grow to
// `bytes` and no further, and a write past that fails with "File too large"
// instead of ending the process.
void limit_file_size(std::uint64_t bytes);

// A full disk, for tests: while `body` runs, this process's files grow to
// `room` bytes and no further, and a write past that fails with "File too
// large" instead of ending the process; the text `body` returns comes back.
// The body runs here, not in a copy of this process: a copy made while the
// machine's threads (disc readers, servers) hold a lock would wait on it for
// ever.
std::string text_with_room(std::uint64_t room, const std::function<std::string()>& body);

// Forks this process for a test body that runs in the copy, which must end
// with _exit. Only a process with no other thread is copied: a lock another
// thread holds at the fork stays taken in the copy for ever. With another
// thread alive (a fault of the test, not of what it tests) the process
// aborts, saying how many there are.
pid_t fork_without_threads();

using ScenarioBody = int (*)();

struct ScenarioRegistration {
    ScenarioRegistration(const char* name, ScenarioBody body);
};

}  // namespace testsupport

#define KEPLIN_SCENARIO(name)                                                                     \
    static int name##_scenario();                                                                 \
    static const ::testsupport::ScenarioRegistration name##_registration(#name, name##_scenario); \
    static int name##_scenario()
