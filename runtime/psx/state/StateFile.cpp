#include "psx/state/StateFile.h"

#include <algorithm>
#include <cstring>

#include "psx/platform/BlobReader.h"
#include "psx/state/state_format.h"

namespace psx::state {
namespace {

std::string_view fieldName(std::span<const std::uint8_t> field) {
    const auto* text = reinterpret_cast<const char*>(field.data());
    return {text, strnlen(text, field.size())};
}

bool knownName(std::string_view name) { return name == section::kTitle || isFrameworkSectionName(name); }

}  // namespace

std::optional<StateFile> StateFile::open(std::vector<std::uint8_t> bytes, OpenError& error) {
    error.clear();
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
        error = "format version " + std::to_string(version) + ", this build writes " + std::to_string(kStateVersion);
        return std::nullopt;
    }
    const std::uint32_t count = header.u32();
    if (count == 0 || count > kMaxSections) {
        error = "section count " + std::to_string(count) + " outside 1.." + std::to_string(kMaxSections);
        return std::nullopt;
    }

    StateFile file;
    std::size_t position = kHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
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
            error = "unknown section '" + name + "'";
            return std::nullopt;
        }
        const std::uint32_t length =
            psx::platform::BlobReader(std::span(bytes).subspan(position + kNameFieldBytes, 4)).u32();
        const std::size_t payload = position + kSectionHeadBytes;
        const std::size_t remaining = bytes.size() - payload;
        if (length > remaining) {
            error = "section '" + name + "' claims " + std::to_string(length) + " bytes but only " +
                    std::to_string(remaining) + " remain";
            return std::nullopt;
        }
        if (std::ranges::find(file.names_, name) != file.names_.end()) {
            error = "section '" + name + "' appears twice";
            return std::nullopt;
        }
        file.names_.push_back(name);
        file.entries_.push_back({name, static_cast<std::uint32_t>(payload), length});
        position = payload + length;
    }
    file.bytes_ = std::move(bytes);
    return file;
}

std::optional<std::span<const std::uint8_t>> StateFile::section(std::string_view name) const {
    const auto entry = std::ranges::find(entries_, name, &Entry::name);
    if (entry == entries_.end()) {
        return std::nullopt;
    }
    return std::span(bytes_).subspan(entry->offset, entry->length);
}

std::optional<std::span<const std::uint8_t>> StateFile::titlePayload() const { return section(section::kTitle); }

}  // namespace psx::state
