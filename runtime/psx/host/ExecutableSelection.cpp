/*
 * Checks executable bytes against a list of title identities and reports a SelectionResult.
 * selectExecutable does the work: it finds the title by serial, compares the size, parses the PS-X
 * EXE header, compares six header fields, and last compares the SHA-256 digest when one is pinned.
 * selectExecutableFile and selectDiscExecutable gather the bytes from a file named by its serial
 * or from the disc's boot file, run that check, and keep the bytes in the result only on success.
 */
#include "psx/host/ExecutableSelection.h"

#include <array>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "keplin/content.h"
#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/cd/disc_provision.h"
#include "psx/cpu/psx_exe.h"

namespace psx::host {

namespace {

// A matched identity with its position in the searched span, which becomes SelectionResult::index.
struct FoundTitle {
    const TitleIdentity* identity;
    std::size_t index;
};

// Linear search; when serials repeat, the first one wins.
std::optional<FoundTitle> titleWithSerial(std::string_view serial, std::span<const TitleIdentity> titles) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (titles[i].serial == serial) {
            return FoundTitle{&titles[i], i};
        }
    }
    return std::nullopt;
}

SelectionResult outcome(SelectionKind kind, const TitleIdentity* identity, std::string message, std::size_t index) {
    SelectionResult result;
    result.kind = kind;
    result.identity = identity;
    result.message = std::move(message);
    result.index = index;
    return result;
}

// A title whose digest nobody could pin is still selected on every other
// field, so a player's own disc is not refused. The README says no digest is
// pinned, so the player is not told on every run: a debug line, once.
void noteDigestUnpinned(const TitleIdentity& identity) {
    // Static, so it logs once per process and names only the first title that reaches it.
    static std::once_flag said;
    std::call_once(said, [&] {
        keplin::debug("identity", "{}'s executable digest is not pinned: {} is checked by its size and header only",
                      identity.displayName, identity.serial);
    });
}

// There is no identity here, so index 0 carries no meaning.
SelectionResult unsupported(std::string_view serial) {
    return outcome(SelectionKind::unsupportedSerial, nullptr,
                   fmt::format("unsupported executable serial {}", keplin::text::printable(serial)), 0);
}

SelectionResult mismatch(const FoundTitle& title, std::string_view detail) {
    return outcome(SelectionKind::identityMismatch, title.identity,
                   fmt::format("{} identity mismatch: {}", title.identity->serial, detail), title.index);
}

std::string sizeDetail(std::uint64_t expected, std::uint64_t got) {
    return fmt::format("expected {} bytes, got {}", expected, got);
}

// The first header field that differs from the identity, as its detail text.
std::optional<std::string> headerDifference(const TitleIdentity& identity, const psx::cpu::PsxExeImage& image) {
    struct Field {
        std::string_view name;
        std::uint32_t expected;
        std::uint32_t actual;
    };
    // Compared in this order, so only the first differing field is reported: a wrong entry hides a
    // wrong text size.
    const std::array<Field, 6> fields{{
        {"entry", identity.entry, image.entryPc},
        {"global pointer", identity.globalPointer, image.gp},
        {"text address", identity.textAddress, image.textAddress},
        {"text size", identity.textSize, image.textSize},
        {"stack address", identity.stackAddress, image.stackBase},
        {"stack offset", identity.stackOffset, image.stackOffset},
    }};
    for (const Field& field : fields) {
        if (field.expected != field.actual) {
            return fmt::format("{} expected {}, got {}", field.name, hexadecimal(field.expected),
                               hexadecimal(field.actual));
        }
    }
    return std::nullopt;
}

}  // namespace

// Example: 255 gives 0xFF, and 0 gives 0x0.
std::string hexadecimal(std::uint64_t value) { return fmt::format("0x{:X}", value); }

SelectionResult selectExecutable(std::string_view serial, std::span<const std::uint8_t> bytes,
                                 std::span<const TitleIdentity> titles) {
    const std::optional<FoundTitle> title = titleWithSerial(serial, titles);
    if (!title) {
        return unsupported(serial);
    }
    const TitleIdentity& identity = *title->identity;
    // Size is checked before parsing, so bytes of the wrong length never reach the parser.
    if (bytes.size() != identity.executableSize) {
        return mismatch(*title, sizeDetail(identity.executableSize, bytes.size()));
    }
    const psx::cpu::PsxExeImage image = psx::cpu::parsePsxExeImage(bytes);
    if (!image.ok) {
        return outcome(SelectionKind::notPsxExe, title->identity,
                       fmt::format("{} is not a PS-X EXE: {}", serial, image.error), title->index);
    }
    if (const std::optional<std::string> difference = headerDifference(identity, image)) {
        return mismatch(*title, *difference);
    }
    // An empty digest skips hashing and selects on size and header alone.
    if (identity.sha256.empty()) {
        noteDigestUnpinned(identity);
        return outcome(SelectionKind::selected, title->identity,
                       fmt::format("{} selected {}", serial, identity.displayName), title->index);
    }
    // Compared as strings, so the hex text must match the stored digest exactly.
    const std::string digest = keplin::content::sha256_hex(keplin::content::sha256(bytes));
    if (digest != identity.sha256) {
        return mismatch(*title, fmt::format("SHA-256 expected {}, got {}", identity.sha256, digest));
    }
    return outcome(SelectionKind::selected, title->identity,
                   fmt::format("{} selected {}", serial, identity.displayName), title->index);
}

SelectionResult selectExecutableFile(const std::filesystem::path& path, std::span<const TitleIdentity> titles) {
    // Example: path dir/ABC yields serial ABC, which is looked up before the file is touched.
    const std::string serial = path.filename().string();
    const std::optional<FoundTitle> title = titleWithSerial(serial, titles);
    if (!title) {
        return unsupported(serial);
    }
    const auto cannotRead = [&](std::string message) {
        return outcome(SelectionKind::cannotRead, title->identity, std::move(message), title->index);
    };
    std::error_code error;
    // A failing file_size, such as for a missing file, is cannotRead rather than a mismatch.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return cannotRead(fmt::format("cannot read {}: {}", keplin::text::printable(path.string()), error.message()));
    }
    if (size != title->identity->executableSize) {
        return mismatch(*title, sizeDetail(title->identity->executableSize, size));
    }
    // Reads exactly the size found above; a file that shrank since then fails the read and is
    // cannotRead.
    std::vector<std::uint8_t> bytes(size);
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        return cannotRead(fmt::format("cannot read {}", keplin::text::printable(path.string())));
    }
    // Runs the full check on the read bytes, including the serial lookup and the size again.
    SelectionResult result = selectExecutable(serial, bytes, titles);
    if (result) {
        // Moved in only on success; a failed result carries no bytes.
        result.bytes = std::move(bytes);
    }
    return result;
}

SelectionResult selectDiscExecutable(psx::cd::Disc& disc, const TitleIdentity& identity) {
    std::vector<std::uint8_t> bytes;
    const std::string bootFile(identity.bootFile);
    std::string refusal;
    // An identity with no boot file is refused without touching the disc, and the message quotes
    // an empty name.
    if (bootFile.empty() || !psx::cd::readDiscFile(disc, bootFile.c_str(), bytes, refusal)) {
        // The refusal text is appended only when readDiscFile gave one.
        const std::string cause = refusal.empty() ? "" : ": " + refusal;
        return outcome(SelectionKind::cannotRead, &identity,
                       fmt::format("cannot read '{}' from the disc{}", bootFile, cause), 0);
    }
    // A one-element span, so the result's index is always 0 here.
    SelectionResult result = selectExecutable(identity.serial, bytes, {&identity, 1});
    if (result) {
        result.bytes = std::move(bytes);
    }
    return result;
}

}  // namespace psx::host
