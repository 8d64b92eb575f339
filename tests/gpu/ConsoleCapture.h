#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The console captures under the shared reference directory: a GPU port
// stream per test and the console's VRAM after it, compared by the
// directory's own compare.py. The data is read where it lies, never copied.
namespace gpu_test {

enum class PortAccess : std::uint8_t {
    gp0,
    gp1,
    gpuRead
};

struct CaptureItem {
    PortAccess access;
    std::uint32_t value;  // the word written, or the word the console read
};

std::filesystem::path captureDirectory(const std::string& test);
// Every item of the test's stream; empty optional when it cannot be read.
std::optional<std::vector<CaptureItem>> loadCapture(const std::string& test);

// The ports a capture is fed through.
struct CapturePorts {
    std::function<void(std::uint32_t)> gp0;
    std::function<void(std::uint32_t)> gp1;
    std::function<std::uint32_t()> read;
};

// Feeds the stream; returns a description of the first GPUREAD whose low
// half differs from the console's, or an empty string.
std::string feedCapture(std::span<const CaptureItem> items, const CapturePorts& ports);

// compare.py's verdict on a VRAM dump: its exit status and what it printed.
struct CaptureVerdict {
    int status = -1;
    std::string output;
};
CaptureVerdict compareWithConsole(const std::string& test, std::span<const std::uint16_t> vram);

// The capture names, for parameterised tests.
std::vector<std::string> captureNames();

}  // namespace gpu_test
