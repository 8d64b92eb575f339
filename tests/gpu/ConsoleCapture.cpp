/*
 * Reads the console captures under the "gpu" reference directory and checks a GPU model against
 * them. captureNames lists the test directories that hold a gp0.txt.gz stream. loadCapture
 * decompresses one stream with gzip and parses it into port accesses. feedCapture replays those
 * accesses through caller-supplied port callbacks and notes the first GPUREAD disagreement.
 * compareWithConsole dumps the resulting VRAM to a scratch file and hands it to the directory's
 * compare.py, so a test loads, feeds, then compares.
 */
#include "gpu/ConsoleCapture.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "support/files.h"
#include "support/reference_data.h"
#include "support/tool_run.h"

namespace gpu_test {

std::filesystem::path captureDirectory(const std::string& test) {
    return testsupport::referenceDirectory("gpu") / test;
}

std::vector<std::string> captureNames() {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload turns a missing reference directory into an empty list instead of an
    // exception, which leaves the parameterised suite with no instances.
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::referenceDirectory("gpu"), error)) {
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "gp0.txt.gz")) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Directory iteration order is unspecified; sorting keeps the generated test names in a stable
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<CaptureItem>> loadCapture(const std::string& test) {
    // gzip -dc writes the decompressed text to standard output, read back here as run.output; any
    // nonzero status gives an empty optional.
    const auto run = testsupport::runProgram({"gzip", "-dc", (captureDirectory(test) / "gp0.txt.gz").string()});
    if (run.status != 0) {
        return std::nullopt;
    }
    std::vector<CaptureItem> items;
    std::istringstream lines(run.output);
    std::string verb;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string hex;
        // Each line is a verb and a hexadecimal word, so "GP0 02FFFFFF" becomes {gp0, 0x02FFFFFF}.
        fields >> verb >> hex;
        const auto value = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
        if (verb == "GP0") {
            items.push_back({PortAccess::gp0, value});
        } else if (verb == "GP1") {
            items.push_back({PortAccess::gp1, value});
        } else if (verb == "GPUREAD") {
            items.push_back({PortAccess::gpuRead, value});
        } else {
            // An unknown verb rejects the whole capture rather than skipping the line.
            return std::nullopt;
        }
    }
    return items;
}

std::string feedCapture(std::span<const CaptureItem> items, const CapturePorts& ports) {
    std::string firstMismatch;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CaptureItem& item = items[i];
        switch (item.access) {
            case PortAccess::gp0:
                ports.gp0(item.value);
                break;
            case PortAccess::gp1:
                ports.gp1(item.value);
                break;
            case PortAccess::gpuRead: {
                const std::uint32_t got = ports.read();
                // Only the low 16 bits are compared. Later GPUREAD items are still performed after
                // a mismatch, so the device keeps consuming the stream; only the first mismatch is
                // described.
                if ((got & 0xFFFF) != (item.value & 0xFFFF) && firstMismatch.empty()) {
                    firstMismatch = fmt::format("GPUREAD item {} gave {:08X}, the console {:08X}", i, got, item.value);
                }
                break;
            }
        }
    }
    return firstMismatch;
}

CaptureVerdict compareWithConsole(const std::string& test, std::span<const std::uint16_t> vram) {
    testsupport::ScratchDirectory scratch("gpu-capture");
    // VRAM is dumped little-endian, two bytes per pixel, so 0x7C1F is written as 1F then 7C.
    std::vector<std::uint8_t> bytes(vram.size() * 2);
    for (std::size_t i = 0; i < vram.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(vram[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(vram[i] >> 8);
    }
    testsupport::writeBytes(scratch / "vram.bin", bytes);
    // compare.py sits in the reference directory beside the test's own directory and gets the
    // dump, the capture directory and -v.
    std::vector<std::string> command = {"python3", (captureDirectory(test).parent_path() / "compare.py").string(),
                                        (scratch / "vram.bin").string(), captureDirectory(test).string(), "-v"};
    // When ORVANTA_GPU_DIFF_DIR is set, compare.py is also asked to write <test>.png there.
    if (const char* diff = std::getenv("ORVANTA_GPU_DIFF_DIR")) {
        command.push_back("--diff");
        command.push_back((std::filesystem::path(diff) / (test + ".png")).string());
    }
    const auto run = testsupport::runProgram(command);
    // The status and printed text are returned unjudged; callers decide what counts as a match.
    return {run.status, run.output};
}

}  // namespace gpu_test
