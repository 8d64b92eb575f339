#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/MachineParts.h"

// The "identity" section: which title's machine a state holds. A state of
// another title would put that title's guest (and its memory card) into
// this one, so a load compares it before anything else is read.
namespace psx::state {

inline constexpr std::uint8_t kIdentityLayout = 1;

// The title a machine runs, by its executable; all empty for a machine that
// booted no title.
struct SavedTitle {
    std::string displayName;
    std::string serial;
    std::string sha256;

    // The same executable: its serial and its digest.
    bool sameTitle(const SavedTitle& other) const { return serial == other.serial && sha256 == other.sha256; }
    // "Name (SERIAL)", or "a machine running no title".
    std::string describe() const;
};

SavedTitle titleOf(const MachineParts& machine);
void writeIdentitySection(const MachineParts& machine, psx::platform::BlobWriter& writer);
std::optional<SavedTitle> decodeIdentitySection(psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
