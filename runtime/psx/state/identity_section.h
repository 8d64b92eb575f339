#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/MachineParts.h"

// The "identity" section: which title's machine a state holds. A state of
// another title would put that title's guest (and its memory card) into
// this one, so a load compares it before anything else is read.
namespace psx::state {

inline constexpr std::uint8_t kIdentityLayout = 1;

// The title a machine runs, by its executable: the serial names the title,
// the SHA-256 the executable it booted (another release or rip of the same
// serial has another digest). All empty for a machine that booted no title.
// Texts read from a file are as the file holds them.
struct SavedTitle {
    std::string displayName;
    std::string serial;
    std::string sha256;

    // "Name (SERIAL)", or "a machine running no title"; printable whatever the texts hold.
    std::string describe() const;
};

SavedTitle titleOf(const MachineParts& machine);
// Why a state `origin` saved by `saved` may not load into a machine running
// `running`; none when it may.
std::optional<std::string> loadRefusal(const SavedTitle& saved, const SavedTitle& running, std::string_view origin);
void writeIdentitySection(const MachineParts& machine, psx::platform::BlobWriter& writer);
std::optional<SavedTitle> decodeIdentitySection(psx::platform::BlobReader& reader, std::string& error);

}  // namespace psx::state
