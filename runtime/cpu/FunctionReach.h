#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "cpu/ImageCatalog.h"

namespace psx::cpu {

// Records every distinct guest pc at which translated code entered a block,
// grouped by the code image that holds it, and keeps a JSON report of them on
// disk: which parts of each loaded image the title really runs. The report is
// written at construction, after every 64 new pcs, when the catalog changes
// with pcs unwritten, on flush, and a last time, complete, on destruction. A
// failed write is logged and the next one tries again.
class FunctionReach {
public:
    FunctionReach(const ImageCatalog& catalog, std::string reportPath);
    ~FunctionReach();
    FunctionReach(const FunctionReach&) = delete;
    FunctionReach& operator=(const FunctionReach&) = delete;

    // One block entry; the common case (a pc already seen) is one bit test.
    void observe(unsigned pc) {
        const std::uint32_t p = pc & 0x1FFFFFFF;
        if (revisionIsCurrent() && p < kRamBytes && (seen_[p >> 8] & seenBit(p)) != 0) {
            return;
        }
        observeFirst(pc);
    }
    // Writes the report when new pcs are unwritten.
    void flush();
    bool writeReport(bool complete) const;
    std::string reportJson(bool complete) const;

private:
    static constexpr std::uint32_t kRamBytes = 0x200000;
    // One bit per guest word of main RAM.
    static constexpr std::size_t kSeenWords = kRamBytes / 256;
    static constexpr std::uint64_t kWriteEvery = 64;

    // A RAM word's bit in its 256-byte run's word of `seen_`.
    static std::uint64_t seenBit(std::uint32_t p) { return std::uint64_t{1} << ((p & 0xFF) / 4); }

    bool revisionIsCurrent() const { return catalog_.revision() == catalogRevision_; }
    void observeFirst(unsigned pc);
    void forgetSeenOnCatalogChange();
    std::size_t pcCount() const;

    const ImageCatalog& catalog_;
    std::string reportPath_;
    std::array<std::uint64_t, kSeenWords> seen_{};
    std::uint64_t catalogRevision_ = 0;
    // (image name, content value) -> entry pcs as the executor saw them.
    std::map<std::pair<std::string, std::uint64_t>, std::set<std::uint32_t>> images_;
    std::uint64_t unowned_ = 0;
    std::uint64_t unwritten_ = 0;
};

}  // namespace psx::cpu
