/*
 * Writes a readable dump of a GPU ordering table. It walks every node with OrderingTableWalk and
 * classifies, in order, the host packets inserted before each node and then the node's own words.
 * Fills, VRAM copies and flat semi-transparent polygons each get a line, and a totals line
 * follows. Writers take a FILE*, and captureText turns a writer into a string through
 * open_memstream, so one writer feeds a verb's reply, the log (logScene) or a file. otWhere walks
 * the last-walked table again to report where a packet lies.
 */
#include "psx/debug/scene_log.h"

#include <fmt/format.h>

#include <cinttypes>
#include <cstdlib>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/debug/ot_nodes.h"
#include "psx/gpu/capture/Gp0Command.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/OrderingTableWalk.h"
#include "psx/present/display/DisplayPresenter.h"

namespace psx::debug {
namespace {

using psx::gpu::guestAddress;
using psx::gpu::ramOffset;

// Tallies per command kind for one walk; hostPackets counts inserted packets, not commands.
struct SceneCounts {
    std::int32_t poly = 0;
    std::int32_t rect = 0;
    std::int32_t line = 0;
    std::int32_t fill = 0;
    std::int32_t vramcopy = 0;
    std::int32_t upload = 0;
    std::int32_t env = 0;
    std::int32_t hostPackets = 0;
};

// Gives 0 when no display presenter is attached.
std::int32_t pictureFrame(const Core& core) {
    const psx::present::DisplayPresenter* presenter = core.devices.displayPresenter;
    return presenter != nullptr ? static_cast<std::int32_t>(presenter->frameCount()) : 0;
}

// Coordinate words keep x in the low 10 bits and y in bits 16..24, so 0x00F00140 gives (320,240).
// The command word's low three bytes are red, green and blue.
int xOf(std::uint32_t word) { return static_cast<int>(word & 0x3FF); }
int yOf(std::uint32_t word) { return static_cast<int>((word >> 16) & 0x1FF); }
int red(std::uint32_t cmd) { return static_cast<int>(cmd & 0xFF); }
int green(std::uint32_t cmd) { return static_cast<int>((cmd >> 8) & 0xFF); }
int blue(std::uint32_t cmd) { return static_cast<int>((cmd >> 16) & 0xFF); }

// The packet's commands, counted by kind; the ones worth a look get a line.
void classify(std::span<const std::uint32_t> words, std::FILE* file, SceneCounts& counts) {
    std::size_t i = 0;
    while (i < words.size()) {
        // at(k) yields 0 past the packet's end, so a truncated packet prints zeros instead of
        // reading beyond the span.
        const auto at = [&](std::size_t k) { return i + k < words.size() ? words[i + k] : 0u; };
        const psx::gpu::Gp0Command cmd{words[i]};
        const std::uint32_t colour = cmd.word;
        if (cmd.isLine()) {
            // A poly-line runs to its terminator; nothing after it in the packet is read.
            ++counts.line;
            return;
        }
        if (cmd.isFill()) {
            ++counts.fill;
            // Word 1 holds the fill's top-left corner and word 2 its size.
            std::fprintf(file, "  FILL rgb=(%d,%d,%d) at(%d,%d) %dx%d\n", red(colour), green(colour), blue(colour),
                         xOf(at(1)), yOf(at(1)), xOf(at(2)), yOf(at(2)));
        } else if (cmd.isCopy()) {
            ++counts.vramcopy;
            // Words 1, 2 and 3 hold source, destination and size.
            std::fprintf(file, "  COPY src(%d,%d)->dst(%d,%d) %dx%d [reflection/fade]\n", xOf(at(1)), yOf(at(1)),
                         xOf(at(2)), yOf(at(2)), xOf(at(3)), yOf(at(3)));
        } else if (cmd.isUpload()) {
            // The pixel words are not skipped: classification resumes after the header.
            ++counts.upload;
        } else if (cmd.isRegister()) {
            ++counts.env;
        } else if (cmd.isPolygon()) {
            ++counts.poly;
            // Every polygon is counted, but only untextured semi-transparent ones get a line.
            if (cmd.semiTransparent() && !cmd.textured()) {
                std::fprintf(file, "  POLY semi flat rgb=(%d,%d,%d) [fade/overlay?]\n", red(colour), green(colour),
                             blue(colour));
            }
        } else if (cmd.isSprite()) {
            ++counts.rect;
        }
        // Moves to the next command by the command's own word count.
        i += cmd.wordCount();
    }
}

// The last walked table's head; none before the first linked-list transfer.
std::optional<std::uint32_t> lastWalkedTable(const Core& core) {
    // A head of 0 means no list transfer has been recorded yet.
    const std::uint32_t head = core.renderSubstrate.lastListHead;
    return head != 0 ? std::optional(head) : std::nullopt;
}

void replyView(const DebugCommands::Call& call, void (*writer)(Core&, std::FILE*)) {
    // The writer runs into a memory stream, and its text is replied line by line.
    const std::optional<std::string> text = captureText([&](std::FILE* file) { writer(call.core, file); });
    if (!text) {
        call.reply("no reply stream");
        return;
    }
    replyLines(*text, call.reply);
}

}  // namespace

std::optional<std::string> captureText(const std::function<void(std::FILE*)>& writer) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // The buffer and size that open_memstream fills become valid only after fclose, which is why
    // the copy follows it.
    std::FILE* stream = ::open_memstream(&buffer, &size);
    if (stream == nullptr) {
        return std::nullopt;
    }
    writer(stream);
    // Closing flushes the stream and fixes buffer and size; the buffer is then copied and freed.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

void writeScene(Core& core, std::FILE* file, std::uint32_t otAddress) {
    const std::int32_t frame = pictureFrame(core);
    std::fprintf(file, "[scene] f%d OT@0x%08X \xE2\x80\x94 classified display list:\n", frame,
                 guestAddress(ramOffset(otAddress)));
    SceneCounts counts;
    psx::gpu::OrderingTableWalk walk(core, otAddress);
    // The do-while classifies the head node even when the walk cannot advance past it.
    do {
        // Host packets inserted before the node are classified ahead of the node's own words.
        counts.hostPackets += static_cast<std::int32_t>(
            forEachPacketBefore(core.hostPackets, walk.node().address,
                                [&](std::span<const std::uint32_t> words) { classify(words, file, counts); }));
        classify(walk.words(), file, counts);
    } while (walk.advance());
    std::fprintf(file,
                 "[scene] f%d totals: poly=%d rect=%d line=%d fill=%d vramcopy=%d upload=%d env=%d host-packets=%d\n",
                 frame, counts.poly, counts.rect, counts.line, counts.fill, counts.vramcopy, counts.upload, counts.env,
                 counts.hostPackets);
}

// Walks the head last recorded by the render substrate.
void dumpScene(Core& core, std::FILE* file) { writeScene(core, file, core.renderSubstrate.lastListHead); }

void logScene(Core& core, std::uint32_t head) {
    const std::optional<std::string> text = captureText([&](std::FILE* file) { writeScene(core, file, head); });
    if (!text) {
        keplin::error("gpu-diag", "could not allocate the {} diagnostic stream", "scene");
        return;
    }
    // Each captured line becomes one info entry on channel "scene".
    replyLines(*text, [](std::string_view line) { keplin::info("scene", "{}", line); });
}

void dumpDisplay(Core& core, std::FILE* file) {
    // Both values come from the GPU device's current state.
    const psx::gpu::DisplayArea area = core.gpu->displayArea();
    const psx::gpu::GpuDevice::DrawAreaOrigin origin = core.gpu->drawAreaOrigin();
    std::fprintf(file, "[disp] f%d display VRAM rect = (%d,%d) %dx%d %s%s\n", pictureFrame(core), area.x, area.y,
                 area.width, area.height, area.pal ? "PAL" : "NTSC", area.depth24 ? "  24-BIT" : "");
    std::fprintf(file, "  draw area origin = (%d,%d)\n", origin.x0, origin.y0);
}

void scene(const DebugCommands::Call& call) { replyView(call, dumpScene); }

void display(const DebugCommands::Call& call) { replyView(call, dumpDisplay); }

void otWhere(const DebugCommands::Call& call) {
    constexpr std::uint32_t kDefaultEntries = 2048;
    const std::optional<std::uint32_t> packet = call.args.hex(1);
    const std::optional<std::uint32_t> base = call.args.hex(2);
    if (!packet || !base) {
        call.reply("usage: otwhere <packet-hex> <ot-base-hex> [entries=2048]");
        return;
    }
    const std::optional<std::uint32_t> head = lastWalkedTable(call.core);
    if (!head) {
        call.reply("otwhere: no ordering table walked yet");
        return;
    }
    const std::uint64_t first = ramOffset(*base);
    // The end is computed in 64 bits so a large entries count cannot wrap. The default 2048
    // entries span 8192 bytes from first.
    const std::uint64_t end = first + 4 * std::uint64_t{call.args.number(3).value_or(kDefaultEntries)};
    const std::uint32_t wanted = ramOffset(*packet);
    std::int64_t bucket = -1;
    std::int64_t position = 0;
    std::int64_t chainIndex = -1;
    std::int64_t moves = 0;
    bool found = false;
    psx::gpu::OrderingTableWalk walk(call.core, *head);
    do {
        const psx::gpu::OtNode& node = walk.node();
        ++chainIndex;
        // Counts the nodes the walk reported as moved, up to and including the match.
        moves += walk.movedX() != 0 ? 1 : 0;
        const std::uint32_t before =
            forEachPacketBefore(call.core.hostPackets, node.address, [](std::span<const std::uint32_t>) {});
        // A node inside the table's entry range starts a bucket, with index offset/4 and position
        // 0. Any other node adds itself plus the host packets before it. For example, a node 12
        // bytes into the table is bucket 3; a following packet with two host packets before it is
        // at position 3.
        if (node.address >= first && node.address < end) {
            bucket = (node.address - first) / 4;
            position = 0;
        } else {
            position += 1 + before;
        }
        // Each time the walk reaches the packet, a line is replied.
        if (ramOffset(node.address) == wanted) {
            found = true;
            call.reply(fmt::format(
                "otwhere 0x{:08X}: bucket={} posInBucket={} chainIdx={} hdr=0x{:08X} hostPacketsBefore={} movedX={}",
                guestAddress(wanted), bucket, position, chainIndex, node.header, before, moves));
        }
    } while (walk.advance());
    if (!found) {
        call.reply(fmt::format("otwhere 0x{:08X}: not in the last-walked ordering table", *packet));
    }
}

void otAttribution(const DebugCommands::Call& call) {
    // The machine's attribution object parses the arguments and answers.
    call.core.renderSubstrate.otAttr.runCommand(call.core, call.args, call.reply);
}

}  // namespace psx::debug
