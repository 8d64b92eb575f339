/*
 * Writes a frame record as a flat sequence of fixed-width fields and reads it back, refusing
 * anything save would not produce. save writes the header, then each entry as its variant index
 * followed by its fields, then the two pools, then the three mark lists. load reads in the same
 * order, checks each count against its limit and the bytes left, and calls validate last. validate
 * checks every entry against the pools and the planner's geometry limits, and every mark against
 * the entry count. Any failure leaves the record reset to number 0, with error naming the cause.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "kit/gpu/hardware.h"
#include "psx/present/record/FrameRecord.h"

// The saved form of a frame record, field by field and little-endian, so
// that no struct's layout or padding reaches a state file. Loading accepts
// only what saving writes and checks that nothing points outside the record.
namespace psx::present {

namespace {

using psx::platform::BlobReader;
using psx::platform::BlobWriter;

// The number of RecordEntry alternatives; a stored index at or past it does not decode.
constexpr std::uint8_t kAlternatives = std::variant_size_v<RecordEntry>;

// The largest vertex coordinate and sub-pixel offset the planner is given:
// beyond these its products in plane pixels would overflow.
constexpr std::int32_t kMaxCoordinate = 32'768;
// Sub-pixel offsets must be finite and strictly below this in magnitude.
constexpr float kMaxSubPixel = 2.0f;
using kit::gpu::kVramHeight;
using kit::gpu::kVramWidth;

// Floats travel as their bit pattern, so NaN payloads and signed zeros come back exactly.
void writeFloat(BlobWriter& writer, float value) { writer.u32(std::bit_cast<std::uint32_t>(value)); }
float readFloat(BlobReader& reader) { return std::bit_cast<float>(reader.u32()); }

// The parity stands before the mask bytes, although it is the last member.
void writeState(BlobWriter& writer, const RecordDrawState& state) {
    // Fifteen 32-bit integers in this fixed order; readState must list the same fields in the same
    // order.
    for (std::int32_t value :
         {state.drawAreaX0, state.drawAreaY0, state.drawAreaX1, state.drawAreaY1, state.offsetX, state.offsetY,
          state.texPageX, state.texPageY, static_cast<std::int32_t>(state.textureDepth), state.blendMode,
          state.windowMaskX, state.windowMaskY, state.windowOffsetX, state.windowOffsetY, state.undrawnRowParity}) {
        writer.i32(value);
    }
    writer.boolean(state.setMask);
    writer.boolean(state.checkMask);
}

RecordDrawState readState(BlobReader& reader) {
    RecordDrawState state;
    // The texture depth is read into a plain integer first, then cast to the enum.
    std::int32_t textureDepth = 0;
    for (std::int32_t* value :
         {&state.drawAreaX0, &state.drawAreaY0, &state.drawAreaX1, &state.drawAreaY1, &state.offsetX, &state.offsetY,
          &state.texPageX, &state.texPageY, &textureDepth, &state.blendMode, &state.windowMaskX, &state.windowMaskY,
          &state.windowOffsetX, &state.windowOffsetY, &state.undrawnRowParity}) {
        *value = reader.i32();
    }
    state.textureDepth = static_cast<TextureDepth>(textureDepth);
    state.setMask = reader.boolean();
    state.checkMask = reader.boolean();
    return state;
}

// An absent slot still writes its flag, table and bucket, with zeros, so every slot has the same
// layout.
void writeSlot(BlobWriter& writer, const std::optional<OtSlot>& slot) {
    writer.boolean(slot.has_value());
    writer.u16(slot ? slot->table : 0);
    writer.u32(slot ? slot->bucket : 0);
}

// A loaded record saves the bytes it came from: an absent value is all
// zeros, as the writer leaves it.
std::optional<OtSlot> readSlot(BlobReader& reader) {
    const bool present = reader.boolean();
    const OtSlot slot{reader.u16(), reader.u32()};
    // Non-zero fields behind an absent flag are refused, since save never writes them.
    if (!present && (slot.table != 0 || slot.bucket != 0)) {
        reader.refuse("an absent slot has a table or bucket");
    }
    return present ? std::optional(slot) : std::nullopt;
}

void writeVertex(BlobWriter& writer, const RecordVertex& vertex) {
    writer.i32(vertex.x);
    writer.i32(vertex.y);
    // Five colour and texture bytes, then four floats, in the same order on both sides.
    for (std::uint8_t byte : {vertex.r, vertex.g, vertex.b, vertex.u, vertex.v}) {
        writer.u8(byte);
    }
    for (float value : {vertex.subX, vertex.subY, vertex.depth, vertex.sort}) {
        writeFloat(writer, value);
    }
    writer.u32(vertex.tag);
}

RecordVertex readVertex(BlobReader& reader) {
    RecordVertex vertex;
    vertex.x = reader.i32();
    vertex.y = reader.i32();
    for (std::uint8_t* byte : {&vertex.r, &vertex.g, &vertex.b, &vertex.u, &vertex.v}) {
        *byte = reader.u8();
    }
    for (float* value : {&vertex.subX, &vertex.subY, &vertex.depth, &vertex.sort}) {
        *value = readFloat(reader);
    }
    vertex.tag = reader.u32();
    return vertex;
}

void writeEntry(BlobWriter& writer, const DrawPrimitive& primitive) {
    // kind goes out as a byte; on reading it is cast unchecked, and entryFault later rejects kinds
    // past sprite.
    writer.u8(static_cast<std::uint8_t>(primitive.kind));
    writer.i32(primitive.vertexCount);
    for (bool flag : {primitive.textured, primitive.gouraud, primitive.semiTransparent, primitive.modulate,
                      primitive.flipU, primitive.flipV, primitive.uiLayer}) {
        writer.boolean(flag);
    }
    writer.i32(primitive.width);
    writer.i32(primitive.height);
    // Every vertex slot is written, not just vertexCount of them, so the layout never depends on
    // the count.
    for (const RecordVertex& vertex : primitive.vertices) {
        writeVertex(writer, vertex);
    }
    writer.u32(primitive.clut);
    writer.u16(primitive.clutAttribute);
    writeState(writer, primitive.state);
    writer.u32(primitive.commandAddress);
    writer.u32(primitive.packetAddress);
    writer.u32(primitive.placingSite);
    writeSlot(writer, primitive.slot);
    writer.u32(primitive.owner);
    writer.u8(primitive.opcode);
    // The font byte follows its flag even when absent, written as zero.
    writer.boolean(primitive.outlineFont.has_value());
    writer.u8(primitive.outlineFont.value_or(0));
}

DrawPrimitive readPrimitive(BlobReader& reader) {
    DrawPrimitive primitive;
    primitive.kind = static_cast<PrimitiveKind>(reader.u8());
    primitive.vertexCount = reader.i32();
    for (bool* flag : {&primitive.textured, &primitive.gouraud, &primitive.semiTransparent, &primitive.modulate,
                       &primitive.flipU, &primitive.flipV, &primitive.uiLayer}) {
        *flag = reader.boolean();
    }
    primitive.width = reader.i32();
    primitive.height = reader.i32();
    for (RecordVertex& vertex : primitive.vertices) {
        vertex = readVertex(reader);
    }
    primitive.clut = reader.u32();
    primitive.clutAttribute = reader.u16();
    primitive.state = readState(reader);
    primitive.commandAddress = reader.u32();
    primitive.packetAddress = reader.u32();
    primitive.placingSite = reader.u32();
    primitive.slot = readSlot(reader);
    primitive.owner = reader.u32();
    primitive.opcode = reader.u8();
    const bool hasFont = reader.boolean();
    const std::uint8_t font = reader.u8();
    // With the flag clear only a zero font passes; any other value is refused.
    if (hasFont) {
        primitive.outlineFont = font;
    } else if (font != 0) {
        reader.refuse("a primitive without an outline font has a font value");
    }
    return primitive;
}

void writeEntry(BlobWriter& writer, const VramFill& fill) {
    for (std::int32_t value : {fill.x, fill.y, fill.width, fill.height, fill.undrawnRowParity}) {
        writer.i32(value);
    }
    writer.u16(fill.colour);
}

VramFill readFill(BlobReader& reader) {
    VramFill fill;
    for (std::int32_t* value : {&fill.x, &fill.y, &fill.width, &fill.height, &fill.undrawnRowParity}) {
        *value = reader.i32();
    }
    fill.colour = reader.u16();
    return fill;
}

void writeEntry(BlobWriter& writer, const VramCopy& copy) {
    for (std::int32_t value : {copy.srcX, copy.srcY, copy.dstX, copy.dstY, copy.width, copy.height}) {
        writer.i32(value);
    }
    writer.boolean(copy.setMask);
    writer.boolean(copy.checkMask);
    for (float value : {copy.srcSubX, copy.srcSubY, copy.dstSubX, copy.dstSubY, copy.sizeSubX, copy.sizeSubY}) {
        writeFloat(writer, value);
    }
    writeSlot(writer, copy.slot);
}

VramCopy readCopy(BlobReader& reader) {
    VramCopy copy;
    for (std::int32_t* value : {&copy.srcX, &copy.srcY, &copy.dstX, &copy.dstY, &copy.width, &copy.height}) {
        *value = reader.i32();
    }
    copy.setMask = reader.boolean();
    copy.checkMask = reader.boolean();
    for (float* value : {&copy.srcSubX, &copy.srcSubY, &copy.dstSubX, &copy.dstSubY, &copy.sizeSubX, &copy.sizeSubY}) {
        *value = readFloat(reader);
    }
    copy.slot = readSlot(reader);
    return copy;
}

void writeEntry(BlobWriter& writer, const VramUpload& upload) {
    for (std::int32_t value : {upload.x, upload.y, upload.width, upload.height}) {
        writer.i32(value);
    }
    writer.boolean(upload.setMask);
    writer.boolean(upload.checkMask);
    writer.u32(upload.offset);
    writer.u32(upload.sourceAddress);
}

VramUpload readUpload(BlobReader& reader) {
    VramUpload upload;
    for (std::int32_t* value : {&upload.x, &upload.y, &upload.width, &upload.height}) {
        *value = reader.i32();
    }
    upload.setMask = reader.boolean();
    upload.checkMask = reader.boolean();
    upload.offset = reader.u32();
    upload.sourceAddress = reader.u32();
    return upload;
}

void writeEntry(BlobWriter& writer, const ReadBackTexture& readBack) {
    for (std::int32_t value :
         {readBack.x, readBack.y, readBack.width, readBack.height, readBack.texelX, readBack.texelY,
          readBack.texelWidth, readBack.texelHeight, static_cast<std::int32_t>(readBack.textureDepth)}) {
        writer.i32(value);
    }
    for (std::uint8_t flag : readBack.flags) {
        writer.u8(flag);
    }
}

ReadBackTexture readReadBack(BlobReader& reader) {
    ReadBackTexture readBack;
    std::int32_t textureDepth = 0;
    for (std::int32_t* value : {&readBack.x, &readBack.y, &readBack.width, &readBack.height, &readBack.texelX,
                                &readBack.texelY, &readBack.texelWidth, &readBack.texelHeight, &textureDepth}) {
        *value = reader.i32();
    }
    readBack.textureDepth = static_cast<TextureDepth>(textureDepth);
    for (std::uint8_t& flag : readBack.flags) {
        flag = reader.u8();
    }
    return readBack;
}

// The case order must match RecordEntry's alternative order, which save writes as entry.index().
// load passes only indices below kAlternatives, so the default case reads a read-back.
RecordEntry readEntry(BlobReader& reader, std::uint8_t alternative) {
    switch (alternative) {
        case 0:
            return readPrimitive(reader);
        case 1:
            return readFill(reader);
        case 2:
            return readCopy(reader);
        case 3:
            return readUpload(reader);
        default:
            return readReadBack(reader);
    }
}

// Both the halfword count and the byte count are written; readPool refuses a pair whose byte count
// is not twice the halfwords.
void writePool(BlobWriter& writer, std::span<const std::uint16_t> pool) {
    writer.u32(static_cast<std::uint32_t>(pool.size()));
    writer.u32(static_cast<std::uint32_t>(pool.size() * 2));
    for (std::uint16_t halfword : pool) {
        writer.u16(halfword);
    }
}

// A stored count that is readable, within the limit and no larger than the
// bytes that could hold it (every element takes at least one byte).
std::optional<std::uint32_t> readCount(BlobReader& reader, std::uint64_t limit) {
    // Counting at least one byte per element bounds the count by the bytes left, so a damaged
    // count cannot reserve vast storage before the reads fail.
    const std::uint32_t count = reader.u32();
    if (!reader.ok() || count > limit || count > reader.remaining()) {
        return std::nullopt;
    }
    return count;
}

const char* readPool(BlobReader& reader, std::vector<std::uint16_t>& pool) {
    const auto halfwords = readCount(reader, FrameRecord::kMaxPoolHalfwords);
    if (!halfwords) {
        return "a pool's size does not decode";
    }
    const std::uint32_t bytes = reader.u32();
    // For example, 100 halfwords must be stored with 200 bytes, and those bytes must still remain
    // to be read.
    if (!reader.ok() || bytes != std::uint64_t{*halfwords} * 2 || bytes > reader.remaining()) {
        return "a pool's halfwords do not decode";
    }
    pool.resize(*halfwords);
    for (std::uint16_t& halfword : pool) {
        halfword = reader.u16();
    }
    return nullptr;
}

// Positions must lie inside VRAM, from 0 up to but not including its width and height.
bool insideVram(std::int32_t x, std::int32_t y) { return x >= 0 && x < kVramWidth && y >= 0 && y < kVramHeight; }

// Sizes may equal the VRAM width or height, so a rectangle covering all of VRAM passes.
bool sizeFitsVram(std::int32_t width, std::int32_t height) {
    return width >= 0 && width <= kVramWidth && height >= 0 && height <= kVramHeight;
}

// Infinite and NaN offsets fail isfinite and are refused.
bool subPixelFits(float offset) { return std::isfinite(offset) && std::fabs(offset) < kMaxSubPixel; }

// Both ends are inclusive: -32768 and 32768 pass, and 32769 does not.
bool coordinateFits(std::int32_t value) { return value >= -kMaxCoordinate && value <= kMaxCoordinate; }

// What the planner multiplies stays in the ranges capture can produce, so a
// damaged state cannot overflow its arithmetic.
struct GeometryFits {
    bool operator()(const DrawPrimitive& primitive) const {
        // Only the first vertexCount vertices are checked; entryFault has already bounded the
        // count by kMaxVertices before this runs.
        for (int i = 0; i < primitive.vertexCount; ++i) {
            const RecordVertex& vertex = primitive.vertices[static_cast<std::size_t>(i)];
            if (!coordinateFits(vertex.x) || !coordinateFits(vertex.y) || !subPixelFits(vertex.subX) ||
                !subPixelFits(vertex.subY)) {
                return false;
            }
        }
        // Width and height bound only sprites; other kinds take their extent from their vertices.
        return primitive.kind != PrimitiveKind::sprite || sizeFitsVram(primitive.width, primitive.height);
    }
    bool operator()(const VramFill& fill) const {
        return insideVram(fill.x, fill.y) && sizeFitsVram(fill.width, fill.height);
    }
    bool operator()(const VramCopy& copy) const {
        for (float offset : {copy.srcSubX, copy.srcSubY, copy.dstSubX, copy.dstSubY, copy.sizeSubX, copy.sizeSubY}) {
            if (!subPixelFits(offset)) {
                return false;
            }
        }
        // Source and destination starts must lie inside VRAM, and the size must be no larger than
        // VRAM.
        return insideVram(copy.srcX, copy.srcY) && insideVram(copy.dstX, copy.dstY) &&
               sizeFitsVram(copy.width, copy.height);
    }
    bool operator()(const VramUpload& upload) const {
        return insideVram(upload.x, upload.y) && sizeFitsVram(upload.width, upload.height);
    }
    bool operator()(const ReadBackTexture& readBack) const {
        return insideVram(readBack.x, readBack.y) && sizeFitsVram(readBack.width, readBack.height) &&
               insideVram(readBack.texelX, readBack.texelY) && sizeFitsVram(readBack.texelWidth, readBack.texelHeight);
    }
};

// The check the record's invariants ask for on one entry; null when it holds.
const char* entryFault(const RecordEntry& entry, std::uint64_t clutHalfwords, std::uint64_t uploadHalfwords) {
    // An upload with no pixels passes at any offset. Otherwise its pixels must end within the
    // pool; for example, offset 10 with 4 by 2 pixels needs at least 18 halfwords.
    if (const auto* upload = std::get_if<VramUpload>(&entry)) {
        if (upload->width < 0 || upload->height < 0) {
            return "an upload's pixels lie past the pool";
        }
        const std::uint64_t count =
            static_cast<std::uint64_t>(upload->width) * static_cast<std::uint64_t>(upload->height);
        if (count != 0 && upload->offset + count > uploadHalfwords) {
            return "an upload's pixels lie past the pool";
        }
    }
    if (const auto* primitive = std::get_if<DrawPrimitive>(&entry)) {
        const auto palette = static_cast<std::uint64_t>(paletteEntries(primitive->state.textureDepth));
        // A primitive's CLUT offset plus its palette length must fit the pool, unless it has no
        // CLUT.
        if (primitive->kind > PrimitiveKind::sprite || primitive->vertexCount < 1 ||
            primitive->vertexCount > DrawPrimitive::kMaxVertices ||
            (primitive->clut != DrawPrimitive::kNoClut && primitive->clut + palette > clutHalfwords)) {
            return "a primitive's kind, vertex count or CLUT does not decode";
        }
    }
    // Geometry is checked for every alternative, after the pool checks.
    if (!std::visit(GeometryFits{}, entry)) {
        return "an entry's geometry does not decode";
    }
    return nullptr;
}

}  // namespace

void FrameRecord::save(BlobWriter& writer) const {
    // Header: number, completeness, the draw-entry field's flag and value, then the four window
    // extents.
    writer.u64(number);
    writer.boolean(complete);
    writer.boolean(drawEntryField.has_value());
    // An absent field is saved as zero, which load requires.
    writer.u32(drawEntryField.value_or(0));
    for (std::int32_t value :
         {windows.margins.left, windows.margins.right, windows.beyond.left, windows.beyond.right}) {
        writer.i32(value);
    }

    writer.u32(static_cast<std::uint32_t>(entries.size()));
    for (const RecordEntry& entry : entries) {
        // Each entry is its variant index as a byte, followed by that alternative's fields through
        // the matching writeEntry overload.
        writer.u8(static_cast<std::uint8_t>(entry.index()));
        std::visit([&writer](const auto& alternative) { writeEntry(writer, alternative); }, entry);
    }
    writePool(writer, cluts);
    writePool(writer, uploads);

    writer.u32(static_cast<std::uint32_t>(slotStarts.size()));
    for (const SlotStart& mark : slotStarts) {
        writeSlot(writer, mark.slot);
        // Mark indices are saved as 64-bit values.
        writer.u64(mark.entry);
        writer.boolean(mark.defaultWalk);
        writeState(writer, mark.state);
    }
    writer.u32(static_cast<std::uint32_t>(tableExits.size()));
    for (const TableExit& mark : tableExits) {
        writer.u16(mark.table);
        writer.u64(mark.entry);
        writeState(writer, mark.state);
    }
    writer.u32(static_cast<std::uint32_t>(chainRuns.size()));
    for (const ChainRun& mark : chainRuns) {
        writer.u32(mark.link);
        writer.u64(mark.first);
        writer.u64(mark.end);
        writeState(writer, mark.state);
    }
}

bool FrameRecord::load(BlobReader& reader, std::string& error) {
    // Starts from an empty record so that the reads append into cleared storage.
    reset(0, true);
    // Every failure path resets again, so a partly loaded record never survives.
    const auto fail = [&](const std::string& cause) {
        error = "frame record: " + cause;
        reset(0, true);
        return false;
    };
    // Why the reader stopped: a field it refused, or the end of the bytes.
    const auto unread = [&reader] { return reader.refused() ? reader.fault() : std::string("it is truncated"); };

    // The header is held in locals and is assigned only once every read has succeeded.
    const std::uint64_t savedNumber = reader.u64();
    const bool savedComplete = reader.boolean();
    const bool hasField = reader.boolean();
    const std::uint32_t field = reader.u32();
    RecordWindows savedWindows;
    for (std::int32_t* value : {&savedWindows.margins.left, &savedWindows.margins.right, &savedWindows.beyond.left,
                                &savedWindows.beyond.right}) {
        *value = reader.i32();
    }

    const auto entryCount = readCount(reader, kMaxEntries);
    if (!entryCount) {
        return fail(reader.refused() ? reader.fault() : "its entry count does not decode");
    }
    // The reserve is bounded, because readCount has limited the count by kMaxEntries and by the
    // bytes left.
    entries.reserve(*entryCount);
    for (std::uint32_t i = 0; i < *entryCount; ++i) {
        const std::uint8_t alternative = reader.u8();
        // An entry is pushed only when its index is valid. A bad index or a failed read stops the
        // load with the entry's position in the message, for example "entry 3 of 10".
        if (reader.ok() && alternative < kAlternatives) {
            entries.push_back(readEntry(reader, alternative));
        }
        if (!reader.ok() || alternative >= kAlternatives) {
            const std::string entry = "entry " + std::to_string(i) + " of " + std::to_string(*entryCount);
            return fail(reader.refused() ? entry + ": " + reader.fault() : entry + " does not decode");
        }
    }
    std::vector<std::uint16_t> palettes;
    if (const char* fault = readPool(reader, palettes)) {
        return fail(fault);
    }
    // The CLUT pool is read into a plain vector first, then assigned to the versioned one.
    cluts = std::move(palettes);
    if (const char* fault = readPool(reader, uploads)) {
        return fail(fault);
    }

    const auto slotCount = readCount(reader, kMaxEntries);
    if (!slotCount) {
        // If the reader is still ok, the count failed a limit; otherwise the message says why the
        // reader stopped.
        return fail(reader.ok() ? "its slot starts do not decode" : unread());
    }
    for (std::uint32_t i = 0; i < *slotCount; ++i) {
        SlotStart mark;
        const std::optional<OtSlot> slot = readSlot(reader);
        // save writes every slot start with a slot, so an absent one is refused.
        if (reader.ok() && !slot) {
            reader.refuse("a slot start has no slot");
        }
        mark.slot = slot.value_or(OtSlot{});
        mark.entry = reader.u64();
        mark.defaultWalk = reader.boolean();
        mark.state = readState(reader);
        slotStarts.push_back(mark);
    }
    // Each later count is read only while the reader is ok, so the cause of the first failure is
    // kept.
    const auto exitCount = reader.ok() ? readCount(reader, kMaxEntries) : std::nullopt;
    if (!exitCount) {
        return fail(reader.ok() ? "its table exits do not decode" : unread());
    }
    for (std::uint32_t i = 0; i < *exitCount; ++i) {
        TableExit mark;
        mark.table = reader.u16();
        mark.entry = reader.u64();
        mark.state = readState(reader);
        tableExits.push_back(mark);
    }
    const auto runCount = reader.ok() ? readCount(reader, kMaxEntries) : std::nullopt;
    if (!runCount) {
        return fail(reader.ok() ? "its chain runs do not decode" : unread());
    }
    for (std::uint32_t i = 0; i < *runCount; ++i) {
        ChainRun mark;
        mark.link = reader.u32();
        mark.first = reader.u64();
        mark.end = reader.u64();
        mark.state = readState(reader);
        chainRuns.push_back(mark);
    }
    // As with an absent slot, an absent field must have been saved as zero.
    if (!hasField && field != 0) {
        reader.refuse("a record without a draw entry field has a field value");
    }
    if (!reader.ok()) {
        return fail(unread());
    }

    number = savedNumber;
    complete = savedComplete;
    if (hasField) {
        drawEntryField = field;
    }
    windows = savedWindows;
    // Entries and marks are checked only after the whole record is read; validate resets the
    // record itself on failure.
    return validate(error);
}

bool FrameRecord::validate(std::string& error) {
    const char* fault = nullptr;
    // Stops at the first faulty entry; marks are checked only when every entry passed.
    for (const RecordEntry& entry : entries) {
        fault = entryFault(entry, cluts.size(), uploads.size());
        if (fault) {
            break;
        }
    }
    const std::uint64_t count = entries.size();
    const auto markPastEntries = [&] {
        // A mark may equal the entry count, which places it after the last entry; a chain run must
        // also have an end no less than its first.
        return std::ranges::any_of(slotStarts, [&](const SlotStart& mark) { return mark.entry > count; }) ||
               std::ranges::any_of(tableExits, [&](const TableExit& mark) { return mark.entry > count; }) ||
               std::ranges::any_of(chainRuns,
                                   [&](const ChainRun& mark) { return mark.end < mark.first || mark.end > count; });
    };
    if (!fault && markPastEntries()) {
        fault = "a slot start, table exit or chain run lies past its entries";
    }
    if (!fault) {
        return true;
    }
    error = std::string("frame record: ") + fault;
    // Like a failed load, a failed check leaves an empty record numbered 0.
    reset(0, true);
    return false;
}

}  // namespace psx::present
