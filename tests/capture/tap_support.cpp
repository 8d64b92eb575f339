/*
 * Renders recorded entries as one line of text each, so tests can compare a whole FrameRecord as
 * strings. describeEntry picks the text by which alternative the entry holds, and draw primitives
 * are spelled out by the helpers below. describeEntries keeps the record's entry order.
 */
#include "capture/tap_support.h"

#include <fmt/format.h>

namespace capturetest {
namespace {

std::string vertexText(const psx::present::RecordVertex& v, bool textured) {
    std::string text = fmt::format("({},{} #{:02X}{:02X}{:02X}", v.x, v.y, v.r, v.g, v.b);
    if (textured) {
        text += fmt::format(" uv {},{}", v.u, v.v);
    }
    return text + ")";
}

std::string slotText(const std::optional<psx::present::OtSlot>& slot) {
    return slot ? fmt::format(" slot {}:{}", slot->table, slot->bucket) : "";
}

std::string primitiveText(const psx::present::DrawPrimitive& p) {
    // The kind's numeric value indexes this table, so its order has to follow PrimitiveKind.
    static constexpr const char* kKinds[] = {"polygon", "line", "sprite"};
    // The flag letters are G or F for gouraud or flat, then T, S and M only when set. For example,
    // a flat textured sprite reads "sprite FT".
    std::string text = fmt::format("{} {}{}{}{}", kKinds[static_cast<std::size_t>(p.kind)], p.gouraud ? "G" : "F",
                                   p.textured ? "T" : "", p.semiTransparent ? "S" : "", p.modulate ? "M" : "");
    if (p.kind == psx::present::PrimitiveKind::sprite) {
        text += fmt::format(" {}x{}", p.width, p.height);
    }
    // Only the first vertexCount vertices are printed, and texture coordinates appear only on
    // textured primitives.
    for (std::int32_t i = 0; i < p.vertexCount; ++i) {
        text += " " + vertexText(p.vertices[i], p.textured);
    }
    if (p.textured) {
        text +=
            fmt::format(" clut {} attr 0x{:04X} page {},{} depth {}", static_cast<std::int32_t>(p.clut),
                        p.clutAttribute, p.state.texPageX, p.state.texPageY, static_cast<int>(p.state.textureDepth));
    }
    if (p.flipU || p.flipV) {
        text += fmt::format(" flip {}{}", p.flipU ? "u" : "", p.flipV ? "v" : "");
    }
    // slotText adds nothing when the primitive has no ordering-table slot.
    return text + fmt::format(" op {:02X} at {:08X} owner {}{}", p.opcode, p.commandAddress, p.owner, slotText(p.slot));
}

}  // namespace

std::string describeEntry(const psx::present::RecordEntry& entry) {
    using namespace psx::present;
    if (const auto* p = std::get_if<DrawPrimitive>(&entry)) {
        return primitiveText(*p);
    }
    if (const auto* f = std::get_if<VramFill>(&entry)) {
        return fmt::format("fill {},{} {}x{} colour 0x{:04X}", f->x, f->y, f->width, f->height, f->colour);
    }
    if (const auto* c = std::get_if<VramCopy>(&entry)) {
        return fmt::format("copy {},{} to {},{} {}x{}{}", c->srcX, c->srcY, c->dstX, c->dstY, c->width, c->height,
                           slotText(c->slot));
    }
    if (const auto* u = std::get_if<VramUpload>(&entry)) {
        return fmt::format("upload {},{} {}x{} offset {} from {:08X}", u->x, u->y, u->width, u->height, u->offset,
                           u->sourceAddress);
    }
    // Any entry not matched above falls through to this text.
    return "read-back texture";
}

std::vector<std::string> describeEntries(const psx::present::FrameRecord& record) {
    std::vector<std::string> lines;
    for (const auto& entry : record.entries) {
        lines.push_back(describeEntry(entry));
    }
    return lines;
}

}  // namespace capturetest
