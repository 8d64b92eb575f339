#pragma once

#include "psx/state/NativeStatePort.h"

namespace vlm {

// The title's section of a save state: no payload, since everything the
// title keeps natively is rebuilt from guest memory or forgotten. After a
// restore the draw replay forgets its captured frames.
class TitleState final : public psx::state::NativeStatePort {
public:
    const char* sectionName() const override { return "vlm"; }
    std::uint32_t version() const override { return 1; }
    bool save(psx::platform::BlobWriter&, std::string&) const override { return true; }
    bool load(psx::platform::BlobReader&, std::string&) override { return true; }
    void restored(Core& core) override;
};

}  // namespace vlm
