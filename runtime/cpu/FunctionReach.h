#pragma once

#include <string>

namespace psx::cpu {

class ImageCatalog;

// Records every guest block entry per code image and keeps a JSON report of
// them on disk. Its own issue fills it in.
class FunctionReach {
public:
    FunctionReach(const ImageCatalog& catalog, std::string path) : catalog_(catalog), path_(std::move(path)) {}

    // Every block the executor is about to run.
    void observe(unsigned pc) { (void)pc; }

private:
    const ImageCatalog& catalog_;
    std::string path_;
};

}  // namespace psx::cpu
