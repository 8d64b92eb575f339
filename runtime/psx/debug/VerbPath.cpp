/*
 * Turns the path word given to a debug verb into the path its file operation uses. typed keeps a
 * console word as it stands. sent checks an endpoint word in order: printable, confined, under the
 * endpoint directory for any use but reading, held by HeldPath::beneath, and naming none of the
 * player's files; at the first failed check it fills refusal with the reply line.
 */
#include "psx/debug/VerbPath.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "keplin/platform.h"
#include "keplin/text.h"

namespace psx::debug {
namespace {

namespace fs = std::filesystem;

// Any ".." part is refused, even one that would stay inside, such as "a/../b".
bool confined(const fs::path& path) {
    return path.is_relative() &&
           std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// The path below the endpoint's directory, when the spelling puts it there
// ("." parts and doubled slashes aside).
std::optional<fs::path> belowEndpointDirectory(const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    const fs::path directory(VerbPath::kEndpointDirectory);
    // Compares the directory's parts with the normalized path's leading parts:
    // "scratch/./debug//x.bin" normalizes to "scratch/debug/x.bin", matches both parts and leaves
    // "x.bin", while "scratch/debugger/x" mismatches on its second part and yields none.
    const auto [mismatch, rest] = std::mismatch(directory.begin(), directory.end(), normal.begin(), normal.end());
    if (mismatch != directory.end()) {
        return std::nullopt;
    }
    fs::path below;
    for (auto part = rest; part != normal.end(); ++part) {
        below /= *part;
    }
    return below;
}

}  // namespace

VerbPath::VerbPath(std::string_view word, std::optional<psx::platform::HeldPath> held)
    : word_(word), shown_(keplin::text::printable(word)), held_(std::move(held)) {}

std::string VerbPath::described(std::string_view message) const {
    return keplin::text::printable(psx::platform::HeldPath::named(message));
}

std::string VerbPath::endpointDefault(std::string_view fallback) {
    if (belowEndpointDirectory(fallback)) {
        return std::string(fallback);
    }
    // "out/spu.bin" becomes "scratch/debug/spu.bin": only the file name is kept.
    return (fs::path(kEndpointDirectory) / fs::path(fallback).filename()).string();
}

VerbPath VerbPath::typed(std::string_view word) { return VerbPath(word, std::nullopt); }

std::optional<VerbPath> VerbPath::sent(std::string_view word, Use use, std::span<const PlayerFile> playerFiles,
                                       std::string& refusal) {
    const std::string shown = keplin::text::printable(word);
    // The file operations log the name they are given: it must need no escaping.
    if (shown != word) {
        refusal = fmt::format("refused: a path sent to the debug server must be printable text: '{}'", shown);
        return std::nullopt;
    }
    const fs::path path(word);
    if (!confined(path)) {
        refusal = fmt::format(
            "refused: a path sent to the debug server must be relative and stay inside the working directory: '{}'",
            shown);
        return std::nullopt;
    }
    // A read is held beneath an empty enclosure, so anywhere in the working directory; any other
    // use is held beneath the endpoint directory, with only the part below it as the relative
    // path.
    fs::path enclosure;
    fs::path relative = path.lexically_normal();
    if (use != Use::readFile) {
        const std::optional<fs::path> below = belowEndpointDirectory(path);
        if (!below) {
            refusal =
                fmt::format("refused: the debug server writes only under {}/, not at '{}'", kEndpointDirectory, shown);
            return std::nullopt;
        }
        enclosure = kEndpointDirectory;
        relative = *below;
    }
    std::string cause;
    std::optional<psx::platform::HeldPath> held = psx::platform::HeldPath::beneath(enclosure, relative, use, cause);
    if (!held) {
        refusal = fmt::format("refused: '{}' {}", shown, cause);
        return std::nullopt;
    }
    // Entries with an empty path are skipped.
    for (const PlayerFile& file : playerFiles) {
        if (!file.path.empty() && keplin::platform::same_file(held->path(), file.path)) {
            refusal =
                fmt::format("refused: '{}' names the player's {}, which no path sent to the debug server may name",
                            shown, file.what);
            return std::nullopt;
        }
    }
    held->nameAs(std::string(word));
    return VerbPath(word, std::move(held));
}

}  // namespace psx::debug
