#pragma once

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

// A full disk, for tests: from now on this process's files grow to `bytes`
// and no further, and a write past that fails with "File too large" instead
// of ending the process.
void limit_file_size(std::uint64_t bytes);

// Runs `body` in a forked child with its files limited to `room` bytes, and
// returns the text `body` returns. The child ends with _exit: nothing of
// the parent's (threads, destructors) runs twice.
std::string text_from_child_with_room(std::uint64_t room, const std::function<std::string()>& body);

using ScenarioBody = int (*)();

struct ScenarioRegistration {
    ScenarioRegistration(const char* name, ScenarioBody body);
};

}  // namespace testsupport

#define KEPLIN_SCENARIO(name)                                                                     \
    static int name##_scenario();                                                                 \
    static const ::testsupport::ScenarioRegistration name##_registration(#name, name##_scenario); \
    static int name##_scenario()
