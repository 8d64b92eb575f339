/*
 * Keeps a software copy of the GPU draw registers and decodes captured packets into record entries
 * against it. Gp0DrawState::execute updates the fields from E1-E6 words and from a textured
 * polygon's page attribute, reporting whether anything changed. apply stamps the current state and
 * draw offset onto a decoded primitive. decodePackets builds one state from the starting record
 * state and runs a PacketDecoder over each packet in order, so register writes in one packet
 * affect primitives in later ones. It stops with false at the first packet that is out of range or
 * holds a command it cannot turn into an entry, and entries already appended stay in out.
 */
#include "psx/gpu/capture/Gp0DrawState.h"

#include <algorithm>

#include <fmt/format.h>

#include "kit/gpu/hardware.h"
#include "psx/gpu/capture/Gp0Command.h"
#include "psx/gpu/capture/primitive_decoding.h"

namespace psx::gpu {

using present::PrimitiveKind;

namespace {

// The texture-disable flag in the draw-mode attribute, honoured only when texDisableAllowed is
// set.
constexpr std::uint32_t kTextureDisableBit = 1u << 11;

// Stores the value; true when the field held another.
template <class T>
bool update(T& field, T value) {
    // Callers OR these results, so one changed field makes the whole command count as a change.
    const bool changed = field != value;
    field = value;
    return changed;
}

// Only fields a RecordDrawState holds are copied; texDisable, the flips, dfe and displaySkip keep
// whatever *this already had.
void copyRecordFields(const present::RecordDrawState& from, Gp0DrawRegisters& to) {
    to.drawAreaX0 = from.drawAreaX0;
    to.drawAreaY0 = from.drawAreaY0;
    to.drawAreaX1 = from.drawAreaX1;
    to.drawAreaY1 = from.drawAreaY1;
    to.offsetX = from.offsetX;
    to.offsetY = from.offsetY;
    to.texPageX = from.texPageX;
    to.texPageY = from.texPageY;
    to.textureDepth = from.textureDepth;
    to.blendMode = from.blendMode;
    to.windowMaskX = from.windowMaskX;
    to.windowMaskY = from.windowMaskY;
    to.windowOffsetX = from.windowOffsetX;
    to.windowOffsetY = from.windowOffsetY;
    to.setMask = from.setMask;
    to.checkMask = from.checkMask;
    to.undrawnRowParity = from.undrawnRowParity;
}

// Decodes one packet's commands into `out`; false where the packet holds
// something a captured chain cannot (or runs out of words).
class PacketDecoder {
public:
    PacketDecoder(Gp0DrawState& state, PacketView packet, const CapturedPacket& where,
                  std::vector<present::RecordEntry>& out)
        : state_(state), packet_(packet), where_(where), out_(out) {}

    bool decode() {
        // j moves by each command's word count, so the loop ends exactly at the packet's end or
        // fails first.
        for (std::size_t j = 0; j < packet_.words.size();) {
            const Gp0Command command{packet_.words[j]};
            // The packet's words start one word past nodeAddress, and each word is 4 bytes.
            commandAddress_ = where_.nodeAddress + 4 + 4 * static_cast<std::uint32_t>(j);
            // A poly-line's length is set by its terminator word, not by wordCount, so it takes
            // its own path.
            if (command.isPolyLine()) {
                // The rest of a packet after a poly-line is not decoded.
                return decodePolyLine(j);
            }
            const std::size_t count = command.wordCount();
            // A command cut off by the end of the packet makes the packet fail.
            if (j + count > packet_.words.size()) {
                return false;
            }
            if (!decodeCommand(command, view(j, count))) {
                return false;
            }
            j += count;
        }
        return true;
    }

private:
    PacketView view(std::size_t first, std::size_t count) const {
        // places may be shorter than words, or empty, so only the overlap is taken. For example, 5
        // places with first 3 and count 4 give a place span of 2.
        const std::size_t placed = std::min(packet_.places.size() > first ? packet_.places.size() - first : 0, count);
        return {packet_.words.subspan(first, count),
                placed == 0 ? std::span<const std::optional<GtePlace>>{} : packet_.places.subspan(first, placed)};
    }

    bool decodeCommand(const Gp0Command& command, PacketView words) {
        if (command.isRegister()) {
            // Register commands only change the state and add no entry.
            state_.execute(words.words);
            return true;
        }
        if (command.isPolygon() || command.isLine() || command.isSprite()) {
            // The primitive is decoded before execute, so a failed decode leaves the state
            // unchanged. execute runs before appendPrimitive, so a textured polygon carries its
            // own texture page.
            std::optional<present::DrawPrimitive> primitive = decodePacketPrimitive(words);
            if (!primitive) {
                return false;
            }
            state_.execute(words.words);
            appendPrimitive(*primitive);
            return true;
        }
        if (command.isFill()) {
            // Fills and copies take a snapshot of the state and do not change it.
            out_.emplace_back(decodeFill(words.words, state_.recordState()));
            return true;
        }
        if (command.isCopy()) {
            out_.emplace_back(decodeCopy(words, state_.recordState()));
            return true;
        }
        // NOP and clear-cache are accepted without an entry. Any other command, such as an upload
        // or a read-back, fails the packet.
        return command.opcode() == kit::gpu::kGp0Nop || command.opcode() == kit::gpu::kGp0ClearCache;
    }

    bool decodePolyLine(std::size_t j) {
        const Gp0Command command{packet_.words[j]};
        const std::size_t count = command.wordCount();
        if (j + count > packet_.words.size()) {
            return false;
        }
        // The first segment joins the command's own two points, and each later point is chained
        // onto the one before it.
        present::RecordVertex previous{};
        present::RecordVertex point{};
        decodePlacedLineEnds(view(j, count), previous, point);
        appendPrimitive(lineSegment(command, previous, point));
        previous = point;
        // The view spans the whole packet because polyLinePoint is given indices counted from the
        // packet's start.
        const PacketView rest = view(0, packet_.words.size());
        for (std::size_t k = j + count;; k += command.polyLinePointWords()) {
            // Reaching the end of the packet before a terminator fails the packet.
            if (k >= packet_.words.size()) {
                return false;
            }
            if (isPolyLineTerminator(packet_.words[k])) {
                return true;
            }
            // A gouraud point takes two words; its position is the last of them.
            const std::size_t position = k + command.polyLinePointWords() - 1;
            if (position >= packet_.words.size()) {
                return false;
            }
            point = polyLinePoint(rest, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(position), previous);
            appendPrimitive(lineSegment(command, previous, point));
            previous = point;
        }
    }

    // apply writes the state and offsets the vertices first. The capture's addresses then replace
    // whatever the decoder set, and slot, owner and opcode are cleared.
    void appendPrimitive(present::DrawPrimitive primitive) {
        state_.apply(primitive);
        primitive.commandAddress = commandAddress_;
        primitive.packetAddress = where_.nodeAddress;
        primitive.placingSite = where_.placingSite;
        primitive.slot = std::nullopt;
        primitive.owner = 0;
        primitive.opcode = 0;
        out_.emplace_back(primitive);
    }

    Gp0DrawState& state_;
    PacketView packet_;
    const CapturedPacket& where_;
    std::vector<present::RecordEntry>& out_;
    std::uint32_t commandAddress_ = 0;
};

}  // namespace

Gp0DrawState::Gp0DrawState(const present::RecordDrawState& state) {
    copyRecordFields(state, *this);
    // With dfe false, updateSkipParity then gives undrawnRowParity the same value the record had.
    displaySkip = state.undrawnRowParity;
}

bool Gp0DrawState::applyTexPage(std::uint16_t attribute) {
    present::RecordDrawState page{};
    applyTexPageAttribute(page, attribute);
    bool changed = update(texPageX, page.texPageX);
    changed |= update(texPageY, page.texPageY);
    changed |= update(blendMode, page.blendMode);
    // Any depth the attribute decodes to above bits15 is stored as bits15.
    changed |= update(textureDepth, std::min(page.textureDepth, present::TextureDepth::bits15));
    return changed;
}

bool Gp0DrawState::setTexPage(std::uint16_t attribute) {
    bool changed = applyTexPage(attribute);
    // When not allowed, texDisable keeps its previous value.
    if (texDisableAllowed) {
        changed |= update(texDisable, (attribute & kTextureDisableBit) != 0);
    }
    return changed;
}

// With dfe set, no row parity is skipped (-1); otherwise the displayed field's parity is skipped.
bool Gp0DrawState::updateSkipParity() { return update(undrawnRowParity, dfe ? -1 : displaySkip); }

bool Gp0DrawState::execute(std::span<const std::uint32_t> words) {
    if (words.empty()) {
        return false;
    }
    const std::uint32_t w = words[0];
    const Gp0Command command{w};
    bool changed = false;
    // E1 carries the page attribute in its low 16 bits, dfe in bit 10 and the flips in bits 12 and
    // 13. updateSkipParity must run after dfe is updated.
    switch (command.opcode()) {
        case kit::gpu::kGp0DrawMode:
            changed = setTexPage(static_cast<std::uint16_t>(w));
            changed |= update(flipX, ((w >> 12) & 1) != 0);
            changed |= update(flipY, ((w >> 13) & 1) != 0);
            changed |= update(dfe, ((w >> 10) & 1) != 0);
            changed |= updateSkipParity();
            return changed;
        case kit::gpu::kGp0TextureWindow:
            // Four 5-bit fields at bits 0, 5, 10 and 15.
            changed = update(windowMaskX, static_cast<std::int32_t>(w & 0x1F));
            changed |= update(windowMaskY, static_cast<std::int32_t>((w >> 5) & 0x1F));
            changed |= update(windowOffsetX, static_cast<std::int32_t>((w >> 10) & 0x1F));
            changed |= update(windowOffsetY, static_cast<std::int32_t>((w >> 15) & 0x1F));
            return changed;
        case kit::gpu::kGp0DrawAreaTopLeft:
            // A 10-bit x at bits 0-9 and a 10-bit y at bits 10-19.
            changed = update(drawAreaX0, static_cast<std::int32_t>(w & 0x3FF));
            changed |= update(drawAreaY0, static_cast<std::int32_t>((w >> 10) & 0x3FF));
            return changed;
        case kit::gpu::kGp0DrawAreaBottomRight:
            changed = update(drawAreaX1, static_cast<std::int32_t>(w & 0x3FF));
            changed |= update(drawAreaY1, static_cast<std::int32_t>((w >> 10) & 0x3FF));
            return changed;
        case kit::gpu::kGp0DrawOffset:
            // Two signed 11-bit fields, at bit 0 and at bit 11.
            changed = update(offsetX, kit::gpu::signExtend11(w));
            changed |= update(offsetY, kit::gpu::signExtend11(w >> 11));
            return changed;
        case kit::gpu::kGp0MaskBits:
            changed = update(setMask, (w & 1) != 0);
            changed |= update(checkMask, (w & 2) != 0);
            return changed;
        default:
            break;
    }
    // The page word is word 4 of a flat textured polygon and word 5 of a gouraud one, because the
    // extra colour word comes first. The size test keeps a short span from being read past its
    // end.
    const std::size_t pageWord = command.gouraud() ? 5 : 4;
    if (command.isPolygon() && command.textured() && words.size() > pageWord) {
        return setTexPage(static_cast<std::uint16_t>(polygonTexture(words) >> 16));
    }
    return false;
}

// The skip parity is worked out again after both inputs are stored, since either one can change
// it.
bool Gp0DrawState::setControl(bool textureDisableAllowed, std::int32_t skip) {
    bool changed = update(texDisableAllowed, textureDisableAllowed);
    changed |= update(displaySkip, skip);
    changed |= updateSkipParity();
    return changed;
}

void Gp0DrawState::softReset() {
    // Assigning through the base reference resets only the register fields.
    static_cast<Gp0DrawRegisters&>(*this) = Gp0DrawRegisters{};
    undrawnRowParity = -1;
    displaySkip = -1;
}

void Gp0DrawState::offset(present::RecordVertex& vertex) const {
    vertex.x += offsetX;
    vertex.y += offsetY;
}

present::RecordDrawState Gp0DrawState::recordState() const {
    present::RecordDrawState state{};
    writeRecordState(state);
    return state;
}

void Gp0DrawState::writeRecordState(present::RecordDrawState& state) const {
    state.drawAreaX0 = drawAreaX0;
    state.drawAreaY0 = drawAreaY0;
    state.drawAreaX1 = drawAreaX1;
    state.drawAreaY1 = drawAreaY1;
    state.offsetX = offsetX;
    state.offsetY = offsetY;
    state.texPageX = texPageX;
    state.texPageY = texPageY;
    state.textureDepth = textureDepth;
    state.blendMode = blendMode;
    state.windowMaskX = windowMaskX;
    state.windowMaskY = windowMaskY;
    state.windowOffsetX = windowOffsetX;
    state.windowOffsetY = windowOffsetY;
    state.setMask = setMask;
    state.checkMask = checkMask;
    state.undrawnRowParity = undrawnRowParity;
}

// Field by field into the primitive: a state built aside and copied in is
// read back in wider words than it was written, which stalls on every one.
void Gp0DrawState::apply(present::DrawPrimitive& primitive) const {
    writeRecordState(primitive.state);
    if (primitive.kind == PrimitiveKind::sprite) {
        present::RecordVertex& position = primitive.vertices[0];
        // The offset is added and the sum wrapped to a signed 11-bit value: x 1000 with offset 100
        // gives 1100, which wraps to -948. Polygons and lines are offset without this wrap.
        position.x = kit::gpu::signExtend11(static_cast<std::uint32_t>(position.x + offsetX));
        position.y = kit::gpu::signExtend11(static_cast<std::uint32_t>(position.y + offsetY));
        // Flips are copied only onto textured sprites.
        if (primitive.textured) {
            primitive.flipU = flipX;
            primitive.flipV = flipY;
        }
        return;
    }
    for (std::int32_t i = 0; i < primitive.vertexCount; ++i) {
        offset(primitive.vertices[i]);
    }
}

std::string describe(const Gp0DrawRegisters& r) {
    return fmt::format(
        "area ({},{})-({},{}) offset ({},{}) page ({},{}) mode {} blend {} window {}/{} {}/{} mask set {} check {} "
        "skip "
        "{} texDisable {}/{} flip {}{} dfe {} displaySkip {}",
        r.drawAreaX0, r.drawAreaY0, r.drawAreaX1, r.drawAreaY1, r.offsetX, r.offsetY, r.texPageX, r.texPageY,
        static_cast<std::int32_t>(r.textureDepth), r.blendMode, r.windowMaskX, r.windowMaskY, r.windowOffsetX,
        r.windowOffsetY, r.setMask, r.checkMask, r.undrawnRowParity, r.texDisable, r.texDisableAllowed,
        r.flipX ? "x" : "-", r.flipY ? "y" : "-", r.dfe, r.displaySkip);
}

bool decodePackets(std::span<const std::uint32_t> words, std::span<const std::optional<GtePlace>> places,
                   std::span<const CapturedPacket> packets, const present::RecordDrawState& start,
                   std::vector<present::RecordEntry>& out) {
    Gp0DrawState state(start);
    for (const CapturedPacket& packet : packets) {
        // end is computed in 64 bits so that first + count cannot wrap. A non-empty places span
        // must cover the packet just as words must.
        const std::uint64_t end = std::uint64_t{packet.first} + packet.count;
        if (end > words.size() || (!places.empty() && end > places.size())) {
            return false;
        }
        const PacketView view{words.subspan(packet.first, packet.count),
                              places.empty() ? places : places.subspan(packet.first, packet.count)};
        // The same state is carried from packet to packet, and decoding stops at the first packet
        // that fails.
        if (!PacketDecoder(state, view, packet, out).decode()) {
            return false;
        }
    }
    return true;
}

}  // namespace psx::gpu
