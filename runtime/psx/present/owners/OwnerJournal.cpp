/*
 * Gathers ownership findings into rows for a diagnostics journal and writes them out as JSON
 * lines. record turns each finding into a key through keyOf, merges it into the first row that
 * matches, and grows that row's counts, bucket range and field and present spans; rows and screens
 * both have fixed caps. observeScreen tracks which title screen is current, and moving to a
 * different screen flushes the rows collected so far. describe gives a text summary, and rowJson
 * adds a ready shell command for the pipeline when the debug menu names an image for the row.
 */
#include "psx/present/owners/OwnerJournal.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "cpu/ImageCatalog.h"
#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/host/TitleIdentity.h"
#include "psx/platform/Fs.h"
#include "psx/present/owners/log_channels.h"

namespace psx::present {
namespace {

using psx::channel::kOwners;
// Keeps the low 29 bits of an address, so 0x80010000 becomes 0x00010000 and can be compared with
// an image range begin.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;

// strftime returns the number of characters written, which becomes the string length; the
// 15-character stamp fits the 32-byte buffer, and a result that did not fit would give an empty
// string.
std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local));
}

// Quotation marks and backslashes get a backslash; control characters are
// written as \u00XX so that no name or path can break a journal line.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    return out + '"';
}

// For example 0x1F gives "0x0000001F", always eight upper-case digits.
std::string hex32(std::uint32_t value) { return fmt::format("0x{:08X}", value); }

// A finding with no ordering table prints and serialises as -1 rather than 65535.
int tableNumber(std::uint16_t table) { return table == OwnerFinding::kNoTable ? -1 : table; }

// What a row or a finding is about: the function, else the block.
std::uint32_t codeOf(const OwnerRow& row) { return row.function != 0 ? row.function : row.block; }

// A word is plain only when every byte is an ASCII letter or digit or one of the listed
// punctuation marks; the 0x80 check keeps isalnum from accepting locale letters, and an empty word
// is never plain, so it is quoted as ''.
bool isPlainShellWord(std::string_view word) {
    constexpr std::string_view kPlain = "_./:=+,@%-";
    return !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x80 && std::isalnum(u)) || kPlain.find(c) != std::string_view::npos;
    });
}

// The image path can come from the command line, so every argument that is
// not a plain word is single-quoted for the shell.
std::string shellWord(std::string_view word) {
    if (isPlainShellWord(word)) {
        return std::string(word);
    }
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Closes the quote, writes an escaped quote and reopens, so it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + '\'';
}

// With a working directory of /a/b, the file /a/b/c/d.img gives c/d.img; when the working
// directory cannot be read the path is returned unchanged.
std::string relativeToWorkingDirectory(const std::string& file) {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) {
        return file;
    }
    return std::filesystem::path(file).lexically_proximate(cwd).string();
}

const psx::game::TitleDebugMenu& menuOf(Core& core) { return core.runtime.debugMenu(); }

// Gives field 0 when no devices are attached, so rows recorded before attachment start at 0.
std::uint32_t displayFieldOf(Core& core) {
    return core.devices.attached() ? static_cast<std::uint32_t>(core.devices.timing->displayField().field) : 0;
}

}  // namespace

// The stamp is taken once here, so every flush of this journal targets the same file name; both
// reserves match the caps that record and observeScreen enforce.
OwnerJournal::OwnerJournal(const psx::host::TitleIdentity* const& title) : title_(title), stamp_(localStamp()) {
    rows_.reserve(kMaxRows);
    screens_.reserve(kMaxScreens);
}

// Returns null for an index past the known screens, which describe and rowJson turn into an empty
// name and key 0.
const OwnerJournal::Screen* OwnerJournal::screenAt(std::uint64_t index) const {
    return index < screens_.size() ? &screens_[index] : nullptr;
}

void OwnerJournal::observeScreen(Core& core, std::uint64_t key) {
    if (screenObserved_) {
        // Seeing the same key again costs nothing; only a change of screen leads to a flush.
        if (screens_[current_].key == key) {
            return;
        }
        if (!rows_.empty()) {
            // flush is const and leaves rows_ in place, so rows from earlier screens stay and are
            // written again by each later flush.
            flush(core);
        }
    }
    screenObserved_ = true;
    // A screen seen before gets its old index back, so rows recorded on it keep matching.
    const auto known = std::find_if(screens_.begin(), screens_.end(), [&](const Screen& s) { return s.key == key; });
    if (known != screens_.end()) {
        current_ = static_cast<std::size_t>(known - screens_.begin());
        return;
    }
    // Once kMaxScreens screens are known, every new key is filed under index 0 and is neither
    // named nor logged.
    if (screens_.size() == kMaxScreens) {
        current_ = 0;  // later screens count as the first
        return;
    }
    const psx::game::TitleDebugMenu& menu = menuOf(core);
    // screenName is an optional callback; with none the name stays empty and the log line shows
    // "(no route)".
    std::string name = menu.screenName ? menu.screenName(core, static_cast<std::size_t>(key)) : std::string();
    current_ = screens_.size();
    keplin::info(kOwners, "screen {} (key 0x{:X}): {}", current_, key, name.empty() ? "(no route)" : name);
    screens_.push_back({key, std::move(name)});
}

OwnerRow OwnerJournal::keyOf(Core& core, const OwnerFinding& finding) const {
    OwnerRow row;
    row.finding = finding;
    row.screen = current_;
    // A finding with a known writer takes its code addresses and image from the ledger entry.
    if (const GuestWriter* writer = core.ownerLedger.writer(finding.writer)) {
        row.writerKind = writer->kind;
        row.block = writer->block;
        row.function = writer->function;
        row.dispatched = writer->dispatched;
        row.image = writer->image;
        row.revision = writer->revision;
    } else {
        // A writerless finding has its entry address used as the function, and the catalog is
        // asked for the image holding it; an address no image holds leaves the image at {0, 0}.
        row.function = finding.entry;
        if (finding.entry != 0) {
            row.image = core.imageCatalog().resolve(finding.entry).value_or(psx::cpu::ImageIdentity{});
        }
    }
    return row;
}

// Findings that differ only in packet, command, primitives or buckets share a row.
bool OwnerJournal::matches(const OwnerRow& row, const OwnerRow& key) const {
    const OwnerFinding& a = row.finding;
    const OwnerFinding& b = key.finding;
    return row.screen == key.screen && a.reason == b.reason && a.cause == b.cause && a.entry == b.entry &&
           a.table == b.table && row.writerKind == key.writerKind && codeOf(row) == codeOf(key) &&
           row.dispatched == key.dispatched;
}

void OwnerJournal::record(Core& core, const OwnerFinding& finding, bool lost, std::uint64_t fence) {
    // The first finding observes a screen before anything else, using the menu's screenId callback
    // or key 0 when the title has none.
    if (!screenObserved_) {
        const psx::game::TitleDebugMenu& menu = menuOf(core);
        observeScreen(core, menu.screenId ? menu.screenId(core) : 0);
    }
    const OwnerRow key = keyOf(core, finding);
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const OwnerRow& r) { return matches(r, key); });
    if (row == rows_.end()) {
        // At the cap, findings that would need a new row are dropped with a single warning, but
        // findings matching an existing row still update it below.
        if (rows_.size() == kMaxRows) {
            if (!rowLimitReported_) {
                rowLimitReported_ = true;
                keplin::warn(kOwners, "{} rows held; later findings are dropped", kMaxRows);
            }
            return;
        }
        // The key becomes the row, so its bucket range, packet, command and primitives start as
        // those of the first finding.
        row = rows_.insert(rows_.end(), key);
        row->fieldFirst = row->fieldLast = displayFieldOf(core);
        row->presentFirst = row->presentLast = fence;
        keplin::info(
            kOwners,
            "new row: {}{}{} {} fn={} block={} dispatched={} entry={} ot={}:{}-{} packet={} cmd=0x{:02X} screen={}",
            ownerReasonName(finding.reason), finding.cause != HeldCause::none ? "/" : "", heldCauseName(finding.cause),
            writerKindName(row->writerKind), hex32(row->function), hex32(row->block), hex32(row->dispatched),
            hex32(finding.entry), tableNumber(finding.table), finding.bucketMin, finding.bucketMax,
            hex32(finding.packet), finding.command, screens_[current_].name);
    }
    // Every call counts one interval; lost intervals are also counted separately and drive the
    // ordering in describe.
    ++row->intervals;
    if (lost) {
        ++row->intervalsLost;
    }
    row->primitivesTotal += finding.primitives;
    row->primitivesMax = std::max(row->primitivesMax, finding.primitives);
    // The bucket range only widens, so it covers every finding merged into the row.
    row->finding.bucketMin = std::min(row->finding.bucketMin, finding.bucketMin);
    row->finding.bucketMax = std::max(row->finding.bucketMax, finding.bucketMax);
    row->fieldLast = displayFieldOf(core);
    row->presentLast = fence;
}

std::string OwnerJournal::describe(std::uint64_t limit) const {
    std::vector<const OwnerRow*> order;
    order.reserve(rows_.size());
    for (const OwnerRow& row : rows_) {
        order.push_back(&row);
    }
    // stable_sort keeps rows with equal losses in the order they were first recorded.
    std::stable_sort(order.begin(), order.end(),
                     [](const OwnerRow* a, const OwnerRow* b) { return a->intervalsLost > b->intervalsLost; });
    std::string out = fmt::format("{} row(s), most intervals lost first\n", rows_.size());
    // limit caps the rows listed, while the header still counts all rows; comparing in 64 bits
    // avoids narrowing a large limit first.
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(limit, order.size()));
    for (std::size_t i = 0; i < shown; ++i) {
        const OwnerRow& row = *order[i];
        const OwnerFinding& finding = row.finding;
        const Screen* screen = screenAt(row.screen);
        out += fmt::format(
            "{:>6} lost {:>6} seen {}{}{} {} fn={} block={} dispatched={} entry={} ot={}:{}-{} prims/interval<={} "
            "screen='{}'\n",
            row.intervalsLost, row.intervals, ownerReasonName(finding.reason),
            finding.cause != HeldCause::none ? "/" : "", heldCauseName(finding.cause), writerKindName(row.writerKind),
            hex32(row.function), hex32(row.block), hex32(row.dispatched), hex32(finding.entry),
            tableNumber(finding.table), finding.bucketMin, finding.bucketMax, row.primitivesMax,
            screen != nullptr ? screen->name : "");
    }
    return out;
}

std::string OwnerJournal::path() const {
    // An empty owners directory turns journaling off: path returns empty and flush writes nothing.
    const std::string directory = psx::config::owners_dir();
    if (directory.empty()) {
        return {};
    }
    // Without a title the file is named after "selector", giving directory/selector-stamp.jsonl.
    const std::string_view slug = title_ != nullptr ? title_->slug : "selector";
    return fmt::format("{}/{}-{}.jsonl", directory, slug, stamp_);
}

void OwnerJournal::flush(Core& core) const {
    const std::string file = path();
    if (file.empty() || rows_.empty()) {
        return;
    }
    // The error text is scoped to this branch and filled by writeJsonl only when the write fails.
    if (std::string error; writeJsonl(core, file, error)) {
        keplin::info(kOwners, "{} row(s) across {} screen(s) written to {}", rows_.size(), screens_.size(), file);
    } else {
        keplin::warn(kOwners, "could not write {}: {}", file, error);
    }
}

// The whole file is built in memory, one JSON object per row and line, and handed to a single
// writeFile call.
bool OwnerJournal::writeJsonl(Core& core, const std::string& path, std::string& error) const {
    std::string lines;
    for (const OwnerRow& row : rows_) {
        lines += rowJson(core, row);
        lines += '\n';
    }
    return Fs::writeFile(path, lines.data(), lines.size(), error);
}

std::string OwnerJournal::rowJson(Core& core, const OwnerRow& row) const {
    const psx::host::TitleIdentity* title = title_;
    // An image the catalog cannot describe leaves the "image" field an empty string while
    // image_generation still comes from the row.
    const std::optional<psx::cpu::ImageDescription> image = core.imageCatalog().describe(row.image);
    const Screen* screen = screenAt(row.screen);
    // The "decomp" field is JSON null, not an empty string, when no command could be built.
    const std::string decomp = decompCommand(core, row);
    const OwnerFinding& finding = row.finding;
    return fmt::format(
        "{{\"title\":{},\"serial\":{},\"reason\":{},\"cause\":{},\"writer_kind\":{},\"function\":{},\"block_pc\":{},"
        "\"dispatched\":{},\"image\":{},\"image_generation\":{},\"entry\":{},\"ot_table\":{},\"ot_buckets\":[{},{}],"
        "\"sample_packet\":{},\"gp0_command\":{},\"intervals\":{},\"intervals_lost\":{},\"primitives_total\":{},"
        "\"primitives_max_per_interval\":{},\"fields\":[{},{}],\"presents\":[{},{}],\"screen\":{},\"screen_key\":{},"
        "\"warp\":{},\"decomp\":{}}}",
        jsonString(title != nullptr ? title->displayName : ""), jsonString(title != nullptr ? title->serial : ""),
        jsonString(ownerReasonName(finding.reason)), jsonString(heldCauseName(finding.cause)),
        jsonString(writerKindName(row.writerKind)), jsonString(hex32(row.function)), jsonString(hex32(row.block)),
        jsonString(hex32(row.dispatched)), jsonString(image ? image->name : ""), row.image.generation,
        jsonString(hex32(finding.entry)), tableNumber(finding.table), finding.bucketMin, finding.bucketMax,
        jsonString(hex32(finding.packet)), jsonString(fmt::format("0x{:02X}", finding.command)), row.intervals,
        row.intervalsLost, row.primitivesTotal, row.primitivesMax, row.fieldFirst, row.fieldLast, row.presentFirst,
        row.presentLast, row.screen, jsonString(fmt::format("0x{:X}", screen != nullptr ? screen->key : 0)),
        jsonString(screen != nullptr ? screen->name : ""), decomp.empty() ? "null" : jsonString(decomp));
}

std::string OwnerJournal::decompCommand(Core& core, const OwnerRow& row) const {
    const psx::host::TitleIdentity* title = title_;
    // No command is built without a title, without any code address, for an image the catalog does
    // not know, or when the debug menu gives no image answer.
    if (title == nullptr || (row.block == 0 && row.function == 0)) {
        return {};
    }
    const std::optional<psx::cpu::ImageDescription> image = core.imageCatalog().describe(row.image);
    if (!image) {
        return {};
    }
    // The image counts as running when its first range begins at the title's text address in
    // physical form, for example a text address 0x80010000 against a range at 0x00010000.
    const bool running = !image->ranges.empty() && image->ranges.front().begin == (title->textAddress & kPhysicalMask);
    const std::optional<psx::game::DecompImage> answer = menuOf(core).decompImage(core, image->name, running);
    if (!answer) {
        return {};
    }
    std::string options;
    // --target names the function, and --function-at is added only for a block that is set and
    // differs from the function, so a block equal to its function appears once.
    if (row.function != 0) {
        options += " --target " + hex32(row.function);
    }
    if (row.block != 0 && row.block != row.function) {
        options += " --function-at " + hex32(row.block);
    }
    // Every argument passes through shellWord, and the image file is made relative to the working
    // directory so the command can be pasted from there.
    return fmt::format(
        "uv run --frozen python external/orvanta/tools/decomp_pipeline.py --image-name {} --image {}{} --out {}",
        shellWord(answer->name), shellWord(relativeToWorkingDirectory(answer->file)), options,
        shellWord("env-assets/decomp/" + answer->name));
}

}  // namespace psx::present
