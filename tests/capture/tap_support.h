#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "psx/gpu/device/GpuDevice.h"

// Feeding GP0 words to a device the way a guest would, and reading the
// record the tap made as text.
namespace capturetest {

// GP0 words from consecutive guest addresses, starting at `address`.
class Gp0Feed {
public:
    explicit Gp0Feed(psx::gpu::GpuDevice& device, std::uint32_t address = 0x80010000)
        : device_(device), address_(address) {}

    Gp0Feed& operator()(std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t word : words) {
            device_.gp0(word, {address_, 0, 7, std::nullopt});
            address_ += 4;
        }
        return *this;
    }

private:
    psx::gpu::GpuDevice& device_;
    std::uint32_t address_;
};

// One entry as a line of text with everything the tap fills in.
std::string describeEntry(const psx::present::RecordEntry& entry);
std::vector<std::string> describeEntries(const psx::present::FrameRecord& record);

}  // namespace capturetest
