#include "psx/state/identity_section.h"

#include <span>
#include <string_view>

#include <fmt/format.h>

#include "keplin/text.h"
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

std::string digestText(std::string_view sha256) {
    return sha256.empty() ? std::string("(none recorded)") : keplin::text::printable(sha256);
}

}  // namespace

std::string SavedTitle::describe() const {
    if (serial.empty() && sha256.empty()) {
        return "a machine running no title";
    }
    return fmt::format("{} ({})", keplin::text::printable(displayName), keplin::text::printable(serial));
}

// The digest of the executable the machine booted; a title that pins one
// booted exactly that executable, so the pinned digest stands for a machine
// that has booted none.
SavedTitle titleOf(const MachineParts& machine) {
    if (machine.title == nullptr) {
        return {};
    }
    const psx::host::TitleIdentity& title = *machine.title;
    const std::string_view sha256 = machine.executableSha256.empty() ? title.sha256 : machine.executableSha256;
    return {std::string(title.displayName), std::string(title.serial), std::string(sha256)};
}

// A state of another title would put that title's guest, and its memory
// card, into this machine; a state of another executable of this title (a
// release or rip of the same serial) resumes code at addresses this one does
// not hold, and the game aborts. A state that names no executable was saved
// before states named it: it cannot be told from another executable's, so
// it is refused as one.
std::optional<std::string> loadRefusal(const SavedTitle& saved, const SavedTitle& running, std::string_view origin) {
    if (saved.serial != running.serial || (saved.serial.empty() && saved.sha256 != running.sha256)) {
        return fmt::format("{} was saved by {}, not {}", origin, saved.describe(), running.describe());
    }
    if (saved.sha256 == running.sha256) {
        return std::nullopt;
    }
    std::string refusal =
        fmt::format("{} was saved by {} from the executable of SHA-256 {}, and this run booted the one of SHA-256 {}",
                    origin, saved.describe(), digestText(saved.sha256), digestText(running.sha256));
    if (saved.sha256.empty()) {
        refusal += "; a state saved before states named their executable cannot be told from another's";
    }
    return refusal;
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
