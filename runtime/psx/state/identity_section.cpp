#include "psx/state/identity_section.h"

#include <span>
#include <string_view>

#include <fmt/format.h>

#include "psx/host/TitleIdentity.h"

namespace psx::state {
namespace {

// Far more than any name, serial or digest text.
constexpr std::uint32_t kLongestText = 256;

void writeText(psx::platform::BlobWriter& writer, std::string_view text) {
    writer.blob({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string readText(psx::platform::BlobReader& reader) {
    const std::uint32_t length = reader.u32();
    if (length > kLongestText || length > reader.remaining()) {
        reader.refuse(fmt::format("a text of {} bytes is longer than {} or than what is left", length, kLongestText));
        return {};
    }
    std::string text(length, '\0');
    reader.bytes(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return text;
}

}  // namespace

std::string SavedTitle::describe() const {
    if (serial.empty() && sha256.empty()) {
        return "a machine running no title";
    }
    return fmt::format("{} ({})", displayName, serial);
}

SavedTitle titleOf(const MachineParts& machine) {
    if (machine.title == nullptr) {
        return {};
    }
    const psx::host::TitleIdentity& title = *machine.title;
    return {std::string(title.displayName), std::string(title.serial), std::string(title.sha256)};
}

void writeIdentitySection(const MachineParts& machine, psx::platform::BlobWriter& writer) {
    const SavedTitle title = titleOf(machine);
    writer.u8(kIdentityLayout);
    writeText(writer, title.displayName);
    writeText(writer, title.serial);
    writeText(writer, title.sha256);
}

std::optional<SavedTitle> decodeIdentitySection(psx::platform::BlobReader& reader, std::string& error) {
    if (!reader.expectLayout("identity", kIdentityLayout, error)) {
        return std::nullopt;
    }
    SavedTitle title;
    title.displayName = readText(reader);
    title.serial = readText(reader);
    title.sha256 = readText(reader);
    if (!reader.decoded("identity", error)) {
        return std::nullopt;
    }
    return title;
}

}  // namespace psx::state
