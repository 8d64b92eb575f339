/*
 * Builds a state file by appending sections to one growing buffer. The first add writes the magic,
 * version and a zero count; every add then appends a head (zero-padded name field and u32 length)
 * and the payload, and rewrites the count. bytes() seals a copy: count raised by one for the
 * digest, SHA-256 over the copy, then the digest's head, layout byte and digest appended.
 */
#include "psx/state/StateImage.h"

#include <algorithm>
#include <limits>

#include "keplin/content.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/state_format.h"

namespace psx::state {
namespace {

// Writes the least significant byte first, so 3 becomes 03 00 00 00.
void overwriteU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::vector<std::uint8_t> sectionHead(std::string_view name, std::size_t payloadBytes) {
    psx::platform::BlobWriter writer;
    std::array<std::uint8_t, kNameFieldBytes> field{};
    // add limits names to kMaxNameLength, so the copy fits, and the rest of the zeroed field pads
    // it.
    std::ranges::copy(name, field.begin());
    writer.bytes(field);
    writer.u32(static_cast<std::uint32_t>(payloadBytes));
    return writer.take();
}

}  // namespace

bool StateImage::add(std::string_view name, std::span<const std::uint8_t> payload) {
    // Every refusal comes before any byte is written, so a failed add leaves the image unchanged.
    if (name.empty() || name.size() > kMaxNameLength || payload.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    if (name == section::kDigest || std::ranges::find(names_, name) != names_.end()) {
        return false;
    }
    psx::platform::BlobWriter writer;
    // Only the first add writes the header; on later calls the writer stays empty and inserts
    // nothing.
    if (bytes_.empty()) {
        writer.bytes({reinterpret_cast<const std::uint8_t*>(kStateMagic.data()), kStateMagic.size()});
        writer.u32(kStateVersion);
        writer.u32(0);
    }
    const std::vector<std::uint8_t> header = writer.take();
    bytes_.insert(bytes_.end(), header.begin(), header.end());
    const std::vector<std::uint8_t> head = sectionHead(name, payload.size());
    bytes_.insert(bytes_.end(), head.begin(), head.end());
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    names_.emplace_back(name);
    // The count is rewritten after each add, so it always equals the number of sections added.
    overwriteU32(bytes_, kCountOffset, static_cast<std::uint32_t>(names_.size()));
    return true;
}

// The count covers the digest, and the digest everything before its section.
std::vector<std::uint8_t> StateImage::bytes() const {
    // With no sections there is nothing to seal, so no digest-only file is produced.
    if (bytes_.empty()) {
        return {};
    }
    const std::vector<std::uint8_t> head = sectionHead(section::kDigest, kDigestPayloadBytes);
    // Room for the sealed file at once: a machine's state is megabytes, and
    // growing the copy to append the digest would copy it all again.
    std::vector<std::uint8_t> file;
    file.reserve(bytes_.size() + head.size() + kDigestPayloadBytes);
    file.assign(bytes_.begin(), bytes_.end());
    // The count is raised to include the digest before hashing, so the digest covers the final
    // count.
    overwriteU32(file, kCountOffset, static_cast<std::uint32_t>(names_.size() + 1));
    const keplin::content::Sha256Digest digest = keplin::content::sha256(file);
    file.insert(file.end(), head.begin(), head.end());
    file.push_back(kDigestLayout);
    file.insert(file.end(), digest.begin(), digest.end());
    return file;
}

}  // namespace psx::state
