/*
 * Checks a state file's container before any section reader sees it: the magic, version and
 * section count, then each section's name, length and uniqueness, and finally a digest section
 * that must be the last counted one and must match the SHA-256 of every byte before its head. open
 * records each other section as an Entry holding its payload's offset and length, stops at the
 * digest, and keeps the bytes only on success, so section and titlePayload hand out views into
 * bytes the StateFile owns.
 */
#include "psx/state/StateFile.h"

#include <algorithm>
#include <cstring>

#include "keplin/content.h"
#include "keplin/text.h"
#include "psx/platform/BlobReader.h"
#include "psx/state/state_format.h"

namespace psx::state {
namespace {

// The name field has a fixed width and is zero-padded; strnlen stops at the first zero or at the
// field's end, so a name that fills the whole field still reads within bounds.
std::string_view fieldName(std::span<const std::uint8_t> field) {
    const auto* text = reinterpret_cast<const char*>(field.data());
    return {text, strnlen(text, field.size())};
}

// Any name outside this set refuses the whole file instead of being skipped, so a section the
// build cannot read never loads silently.
bool knownName(std::string_view name) {
    return name == section::kTitle || name == section::kIdentity || name == section::kDigest ||
           isFrameworkSectionName(name);
}

std::string versionRefusal(std::uint32_t version) {
    std::string error =
        "format version " + std::to_string(version) + ", this build writes " + std::to_string(kStateVersion);
    // Version 1 files get a longer text explaining why they cannot simply be accepted.
    if (version == 1) {
        error +=
            "; a version 1 state names no title and carries no digest, so it cannot be told from another "
            "title's or a damaged one: save the state again with this build";
    }
    return error;
}

// The digest section seals the bytes before its name field.
std::optional<std::string> digestRefusal(std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> payload) {
    // The size is tested before payload[0] is read, so an empty payload never reaches that index;
    // the first byte is the layout, the rest the digest.
    if (payload.size() != kDigestPayloadBytes || payload[0] != kDigestLayout) {
        return "the digest section is " + std::to_string(payload.size()) + " bytes of layout " +
               std::to_string(payload.empty() ? 0 : payload[0]) + "; this build writes " +
               std::to_string(kDigestPayloadBytes) + " bytes of layout " + std::to_string(kDigestLayout);
    }
    const keplin::content::Sha256Digest digest = keplin::content::sha256(sealed);
    // The stored digest starts one byte in, after the layout byte.
    if (!std::equal(digest.begin(), digest.end(), payload.begin() + 1)) {
        return std::string(
            "the digest does not match the file's sections: it was changed or damaged after it was saved");
    }
    return std::nullopt;
}

}  // namespace

std::optional<StateFile> StateFile::open(std::vector<std::uint8_t> bytes, OpenError& error) {
    error.clear();
    // The header is the magic followed by two u32 words, the version and the section count;
    // anything shorter cannot hold it.
    if (bytes.size() < kHeaderBytes) {
        error = "shorter than the " + std::to_string(kHeaderBytes) + "-byte header";
        return std::nullopt;
    }
    if (std::memcmp(bytes.data(), kStateMagic.data(), kStateMagic.size()) != 0) {
        error = "magic is not PSXSTATE";
        return std::nullopt;
    }
    psx::platform::BlobReader header{std::span(bytes).subspan(kStateMagic.size())};
    const std::uint32_t version = header.u32();
    if (version != kStateVersion) {
        error = versionRefusal(version);
        return std::nullopt;
    }
    const std::uint32_t count = header.u32();
    // A valid file always has at least its digest as a section, so a count of zero is as
    // impossible as one over the limit.
    if (count == 0 || count > kMaxSections) {
        error = "section count " + std::to_string(count) + " outside 1.." + std::to_string(kMaxSections);
        return std::nullopt;
    }

    StateFile file;
    bool sealed = false;
    std::size_t position = kHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: position starts at kHeaderBytes, which the size already
        // covers, and afterwards is only ever advanced to payload plus a length that was checked
        // against the remaining bytes.
        if (bytes.size() - position < kSectionHeadBytes) {
            error =
                "section " + std::to_string(i) + " of " + std::to_string(count) + " starts past the end of the image";
            return std::nullopt;
        }
        const std::string name(fieldName(std::span(bytes).subspan(position, kNameFieldBytes)));
        if (name.empty()) {
            error = "section " + std::to_string(i) + " has an empty name";
            return std::nullopt;
        }
        if (!knownName(name)) {
            error = "unknown section '" + keplin::text::printable(name) + "'";
            return std::nullopt;
        }
        // A section head is the name field followed directly by the payload's length as a u32.
        const std::uint32_t length =
            psx::platform::BlobReader(std::span(bytes).subspan(position + kNameFieldBytes, 4)).u32();
        const std::size_t payload = position + kSectionHeadBytes;
        const std::size_t remaining = bytes.size() - payload;
        if (length > remaining) {
            error = "section '" + name + "' claims " + std::to_string(length) + " bytes but only " +
                    std::to_string(remaining) + " remain";
            return std::nullopt;
        }
        // The digest is never added to names_, but the loop ends at the digest, so a second digest
        // cannot follow it.
        if (std::ranges::find(file.names_, name) != file.names_.end()) {
            error = "section '" + name + "' appears twice";
            return std::nullopt;
        }
        if (name == section::kDigest) {
            // A digest before the last counted section would leave later sections unsealed, so its
            // position is checked against the count.
            if (i + 1 != count) {
                error = "the digest is section " + std::to_string(i) + " of " + std::to_string(count) +
                        "; it must be the last";
                return std::nullopt;
            }
            // The sealed span is every byte before the digest's head, the header and its count
            // included.
            if (std::optional<std::string> refusal =
                    digestRefusal(std::span(bytes).first(position), std::span(bytes).subspan(payload, length))) {
                error = std::move(*refusal);
                return std::nullopt;
            }
            sealed = true;
            // Bytes after the digest's payload are not examined, and the digest itself gets no
            // Entry.
            break;
        }
        file.names_.push_back(name);
        file.entries_.push_back({name, static_cast<std::uint32_t>(payload), length});
        position = payload + length;
    }
    // A file whose counted sections end without a digest is refused even when every section was
    // well formed.
    if (!sealed) {
        error = "the file ends without its digest section";
        return std::nullopt;
    }
    // The bytes move in only now, so the recorded offsets always index the bytes they were checked
    // against.
    file.bytes_ = std::move(bytes);
    return file;
}

std::optional<std::span<const std::uint8_t>> StateFile::section(std::string_view name) const {
    // A linear search by name; the digest and absent names both give an empty result.
    const auto entry = std::ranges::find(entries_, name, &Entry::name);
    if (entry == entries_.end()) {
        return std::nullopt;
    }
    return std::span(bytes_).subspan(entry->offset, entry->length);
}

std::optional<std::span<const std::uint8_t>> StateFile::titlePayload() const { return section(section::kTitle); }

}  // namespace psx::state
