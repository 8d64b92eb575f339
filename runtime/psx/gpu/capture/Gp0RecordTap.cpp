/*
 * Mirrors the GP0 word stream into the frame record in progress while checking itself against the
 * device after each word. Words arrive through takeInnerWord or takeWord; takeWord frames them by
 * phase_ into words_ until expected_ is reached, and executeCommand then decodes the command into
 * record entries, with quads and poly-lines finished in later phases. verify compares the framing
 * with the probe and checkDrawState compares the register model; any mismatch marks the record
 * incomplete, drops the command and waits for the kit to go idle before restarting from the
 * device's registers. Primitives drawn onto texture pages become uploads whose pixels takeCaptures
 * fills in later, so seal and save call it first.
 */
#include "psx/gpu/capture/Gp0RecordTap.h"

#include <algorithm>
#include <utility>

#include "keplin/log.h"
#include "kit/gpu/hardware.h"
#include "psx/gpu/capture/Gp0Command.h"
#include "psx/gpu/capture/primitive_decoding.h"
#include "psx/present/record/RecordGeometry.h"

namespace psx::gpu {

using present::PrimitiveKind;

namespace {

constinit const keplin::Channel kChannel{"record-tap"};

// Idle with an empty FIFO means no command is half taken, so the next word is surely a command's
// first word and framing can restart there.
bool kitIdle(const DeviceProbe& probe) { return probe.commandState == CommandState::idle && probe.fifoDepth == 0; }

// The site two placed things share, 0 when they differ.
std::uint32_t joinSite(std::uint32_t site, std::uint32_t other) { return site == other ? site : 0; }

}  // namespace

// The first record is numbered 1 and starts complete; nextNumber_ starts at 2, so the first seal
// starts record 2.
Gp0RecordTap::Gp0RecordTap() {
    record_.reset(1, true);
    words_.reserve(kPlacedWords);
    state_.softReset();
}

// Must run before the word is pushed, since the word's index is words_.size(); words past the
// sixteenth get no place, and an unplaced word clears its slot so a place from an earlier command
// is never read.
inline void Gp0RecordTap::notePlace(const Gp0Origin& origin) {
    const std::size_t index = words_.size();
    if (index >= kPlacedWords) {
        return;
    }
    if (origin.place) {
        places_[index] = GtePlace::of(*origin.place);
        sites_[index] = origin.place->writer;
    } else {
        places_[index].reset();
        sites_[index] = 0;
    }
}

// While unsynced, every word is discarded; if the kit is idle after it, the tap resyncs so that
// the following word starts a command.
void Gp0RecordTap::takeWord(std::uint32_t word, const Gp0Origin& origin, const DeviceProbe& probe) {
    if (!synced_) {
        if (kitIdle(probe)) {
            resynchronise(probe);
        }
        return;
    }
    completed_ = false;
    switch (phase_) {
        case Phase::readBack:
            // The device ends a read-back at any GP0 word and takes the word
            // as a new command.
            phase_ = Phase::command;
            [[fallthrough]];
        case Phase::command:
            // Origin and expected_ are set on the first word only; a quad expects just its first
            // three vertices, recorded as a triangle before the fourth point is gathered.
            if (words_.empty()) {
                const Gp0Command command{word};
                origin_ = {origin.wordAddress, origin.packetAddress, origin.writer, command.opcode()};
                expected_ = command.isPolygon() && command.quad() ? command.quadFirstHalfWords() : command.wordCount();
            }
            notePlace(origin);
            words_.push_back(word);
            if (words_.size() == expected_) {
                executeCommand(probe);
            }
            break;
        case Phase::quadFourth:
            notePlace(origin);
            words_.push_back(word);
            if (words_.size() == expected_) {
                finishQuad(probe);
            }
            break;
        case Phase::polyLine:
            notePlace(origin);
            words_.push_back(word);
            takePolyLineWord(probe);
            break;
        case Phase::upload:
            takeUploadWord(word);
            break;
    }
    // A palette mismatch in executeCommand may already have desynchronised the tap, and then there
    // is nothing to verify.
    if (synced_) {
        verify(probe);
    }
}

// Kept and checked as verify() would after takeWord's switch: no command ran,
// and the kit waits for the rest of the command with the same words.
void Gp0RecordTap::takeInnerWord(std::uint32_t word, const Gp0Origin& origin, const DeviceProbe& probe) {
    // No command runs on an inner word, so the kit must have run none and must hold exactly the
    // kept words: after the third word of a command, FIFO depth 3.
    completed_ = false;
    notePlace(origin);
    words_.push_back(word);
    const CommandState waiting = phase_ == Phase::command ? CommandState::idle : CommandState::quadSecondHalf;
    if (probe.wordDropped || probe.commandsRun != 0 || probe.commandState != waiting ||
        probe.fifoDepth != words_.size()) {
        dropForFraming(probe);
        return;
    }
    checkDrawState(probe);
}

// The places span is cut to sixteen, so words beyond that appear without a place.
PacketView Gp0RecordTap::placedWords() const {
    return {words_, std::span<const std::optional<GtePlace>>(places_.data(), std::min(words_.size(), kPlacedWords))};
}

// Unplaced words are skipped; placed sites 5 and 5 give 5, while 5 and 7 give 0, and 0 then stays
// 0 whatever follows.
std::uint32_t Gp0RecordTap::placingSite() const {
    std::optional<std::uint32_t> site;
    for (std::size_t i = 0; i < std::min(words_.size(), kPlacedWords); ++i) {
        if (places_[i]) {
            site = site ? joinSite(*site, sites_[i]) : sites_[i];
        }
    }
    return site.value_or(0);
}

// An unplaced or out-of-range position word yields site 0, which in recordPolygon's join makes the
// whole primitive's site 0.
std::uint32_t Gp0RecordTap::placeVertex(present::RecordVertex& vertex, std::uint32_t positionWord) const {
    if (positionWord >= kPlacedWords || !places_[positionWord]) {
        return 0;
    }
    applyPlace(vertex, *places_[positionWord]);
    return sites_[positionWord];
}

void Gp0RecordTap::executeCommand(const DeviceProbe& probe) {
    // completed_ tells verify that the kit should have run exactly one command on this word.
    completed_ = true;
    lastCommand_ = words_[0];
    // The feedback follows every change of the page, so only a command that
    // changed a register, or a resync, can have moved the page away from it.
    const bool changed = state_.execute(words_);
    modelMoved_ = modelMoved_ || changed;
    if (changed || pageUnfollowed_) {
        feedback_.texturePage(state_.recordState(), state_.texDisable);
        pageUnfollowed_ = false;
    }
    const Gp0Command command{words_[0]};
    if (command.isPolygon()) {
        recordPolygon(probe);
        if (!synced_) {
            return;
        }
        // The triangle stays in the record; settle is deferred to finishQuad so a capture covers
        // all four vertices. A textured gouraud quad's fourth point takes 1 + 1 + 1 = 3 words, a
        // flat untextured one 1.
        if (command.quad()) {
            quadWord_ = command.word;
            phase_ = Phase::quadFourth;
            expected_ = 1u + command.textured() + command.gouraud();
            words_.clear();
            return;
        }
        settle(probe);
    } else if (command.isLine()) {
        recordLine();
        settle(probe);
        // The first segment is recorded here; later points keep the command word and origin so
        // each new segment is stamped as part of this poly-line.
        if (command.isPolyLine()) {
            phase_ = Phase::polyLine;
            polyLineWord_ = command.word;
            polyLineOrigin_ = origin_;
            expected_ = command.polyLinePointWords();
        }
    } else if (command.isSprite()) {
        recordSprite(probe);
    } else if (command.isFill()) {
        const present::VramFill fill = decodeFill(words_, state_.recordState());
        // Bounds end exclusive: a fill at x 16 of width 32 covers 16 up to 48.
        feedback_.written({fill.x, fill.y, fill.x + fill.width, fill.y + fill.height});
        record_.append(fill);
    } else if (command.isCopy()) {
        present::VramCopy copy = decodeCopy(placedWords(), state_.recordState());
        copy.slot = slot_;
        feedback_.invalidate();
        record_.append(copy);
    } else if (command.isReadBack()) {
        feedback_.invalidate();
        // The read-back phase is entered only when the kit really serves one; otherwise the tap
        // stays in command framing.
        phase_ = probe.commandState == CommandState::readBack ? Phase::readBack : Phase::command;
    } else if (command.isUpload()) {
        startUpload();
    } else if (command.opcode() == kit::gpu::kGp0ClearCache) {
        // Forgetting the key makes the next textured draw append its palette again.
        clutKey_ = kNoClutKey;
        feedback_.invalidate();
    }
    words_.clear();
}

// Null when the record is empty or its last entry is not a primitive, such as a fill or upload.
present::DrawPrimitive* Gp0RecordTap::lastPrimitive() {
    present::RecordEntry* last = record_.editLast();
    return last == nullptr ? nullptr : std::get_if<present::DrawPrimitive>(last);
}

void Gp0RecordTap::stamp(present::DrawPrimitive& primitive) const { primitive.state = state_.recordState(); }

void Gp0RecordTap::stampOrigin(present::DrawPrimitive& primitive, std::uint32_t site) const {
    primitive.commandAddress = origin_.wordAddress;
    primitive.packetAddress = origin_.packetAddress;
    primitive.placingSite = site;
    primitive.slot = slot_;
    primitive.owner = origin_.writer;
    primitive.opcode = origin_.opcode;
}

// Used for line segments built aside; polygons and sprites are decoded in place and stamped with
// stampOrigin alone.
void Gp0RecordTap::appendPrimitive(present::DrawPrimitive& primitive, std::uint32_t site) {
    stampOrigin(primitive, site);
    record_.append(primitive);
}

// Decoded straight into the record's new entry, after the palette capture:
// nothing may append to the record while the entry is being filled.
void Gp0RecordTap::recordPolygon(const DeviceProbe& probe) {
    const Gp0PrimitiveFlags flags = Gp0PrimitiveFlags::of(words_[0]);
    const std::uint16_t clutAttribute = flags.textured ? textureClutAttribute(words_) : 0;
    std::uint32_t clut = kNoClut;
    // The palette goes in before the entry; on false the tap has already desynchronised and
    // nothing is appended.
    if (flags.textured && !captureClut(clutAttribute, probe, clut)) {
        return;
    }
    present::DrawPrimitive* primitive = record_.appendPrimitive();
    if (primitive == nullptr) {
        return;
    }
    primitive->kind = PrimitiveKind::polygon;
    primitive->vertexCount = 3;
    primitive->textured = flags.textured;
    primitive->gouraud = flags.gouraud;
    primitive->semiTransparent = flags.semiTransparent;
    primitive->modulate = flags.textured && !flags.rawTexture;
    std::uint32_t cursor = 0;
    std::uint32_t site = 0;
    // The position word index is taken before readPolygonVertex advances the cursor past that
    // vertex's words; one unplaced vertex makes the joined site 0.
    for (std::int32_t j = 0; j < 3; ++j) {
        const bool first = j == 0;
        const std::uint32_t positionWord = polygonPositionWord(cursor, flags, first);
        readPolygonVertex(words_, cursor, flags, primitive->vertices[0], first, primitive->vertices[j]);
        const std::uint32_t vertexSite = placeVertex(primitive->vertices[j], positionWord);
        site = first ? vertexSite : joinSite(site, vertexSite);
    }
    state_.apply(*primitive);
    primitive->clutAttribute = clutAttribute;
    primitive->clut = clut;
    stampOrigin(*primitive, site);
}

// The fourth point extends the last entry only if it is still the three-vertex polygon
// recordPolygon made; otherwise, for example after a palette drop, its words are just discarded.
void Gp0RecordTap::finishQuad(const DeviceProbe& probe) {
    completed_ = true;
    present::DrawPrimitive* primitive = lastPrimitive();
    if (primitive != nullptr && primitive->kind == PrimitiveKind::polygon && primitive->vertexCount == 3) {
        const Gp0PrimitiveFlags flags = Gp0PrimitiveFlags::of(quadWord_);
        std::uint32_t cursor = 0;
        const std::uint32_t positionWord = polygonPositionWord(cursor, flags, false);
        // Decoded where it stays: a vertex put together aside is copied
        // with wide loads that wait for its narrow stores.
        present::RecordVertex& vertex = primitive->vertices[3];
        readPolygonVertex(words_, cursor, flags, primitive->vertices[0], false, vertex);
        primitive->placingSite = joinSite(primitive->placingSite, placeVertex(vertex, positionWord));
        // Only this vertex is offset here, since state_.apply already ran on the first three.
        state_.offset(vertex);
        primitive->vertexCount = 4;
        settle(probe);
    }
    phase_ = Phase::command;
    words_.clear();
}

void Gp0RecordTap::recordLine() {
    const Gp0Command command{words_[0]};
    present::RecordVertex a{};
    present::RecordVertex b{};
    decodePlacedLineEnds(placedWords(), a, b);
    state_.offset(a);
    state_.offset(b);
    const std::uint32_t last = static_cast<std::uint32_t>(words_.size()) - 1;
    // The last word's site is kept so the next poly-line segment can join it with its own point's
    // site.
    lastPointSite_ = last < kPlacedWords && places_[last] ? sites_[last] : 0;
    present::DrawPrimitive segment = lineSegment(command, a, b);
    stamp(segment);
    appendPrimitive(segment, placingSite());
    lastPoint_ = b;
}

// A terminator counts only as the first word of a point, never in the middle of one.
void Gp0RecordTap::takePolyLineWord(const DeviceProbe& probe) {
    if (words_.size() == 1 && isPolyLineTerminator(words_[0])) {
        phase_ = Phase::command;
        words_.clear();
        return;
    }
    if (words_.size() < expected_) {
        return;
    }
    // The point's last word is its position: with two words per point, index 1.
    const std::uint32_t position = static_cast<std::uint32_t>(words_.size()) - 1;
    present::RecordVertex point = polyLinePoint(placedWords(), 0, position, lastPoint_);
    const std::uint32_t pointSite = position < kPlacedWords && places_[position] ? sites_[position] : 0;
    state_.offset(point);
    segmentSite_ = joinSite(pointSite, lastPointSite_);
    lastPointSite_ = pointSite;
    completed_ = true;
    // Each segment is stamped with the poly-line command's origin and joins the sites of its two
    // end points.
    origin_ = polyLineOrigin_;
    present::DrawPrimitive segment = lineSegment(Gp0Command{polyLineWord_}, lastPoint_, point);
    stamp(segment);
    appendPrimitive(segment, segmentSite_);
    settle(probe);
    lastPoint_ = point;
    words_.clear();
}

// Decoded in place as a polygon is; the tap holds all of the command's words.
void Gp0RecordTap::recordSprite(const DeviceProbe& probe) {
    std::uint32_t clut = kNoClut;
    // As in recordPolygon, the palette capture must come before the entry is appended.
    if (Gp0Command{words_[0]}.textured() && !captureClut(textureClutAttribute(words_), probe, clut)) {
        return;
    }
    present::DrawPrimitive* sprite = record_.appendPrimitive();
    if (sprite == nullptr) {
        return;
    }
    decodeSprite(placedWords(), *sprite);
    state_.apply(*sprite);
    sprite->clut = clut;
    stampOrigin(*sprite, placingSite());
    settle(probe);
}

void Gp0RecordTap::startUpload() {
    // Words 1 and 2 hold the region's position and size; a 16 by 4 region expects 64 pixels, which
    // is 32 words.
    const VramRect region = Gp0Command::transferRegion({words_[1], words_[2]});
    upload_ = present::VramUpload{};
    upload_.x = region.x;
    upload_.y = region.y;
    upload_.width = region.width;
    upload_.height = region.height;
    upload_.setMask = state_.setMask;
    upload_.checkMask = state_.checkMask;
    upload_.offset = 0;
    upload_.sourceAddress = origin_.wordAddress;
    remaining_ = static_cast<std::uint32_t>(region.width * region.height);
    uploadPixels_.clear();
    feedback_.invalidate();
    phase_ = Phase::upload;
}

// Each word packs two pixels, low half first; with 3 pixels the second word gives only its low
// half. The upload enters the record only once every pixel has arrived.
void Gp0RecordTap::takeUploadWord(std::uint32_t word) {
    if (remaining_ > 0) {
        uploadPixels_.push_back(static_cast<std::uint16_t>(word));
        if (--remaining_ > 0) {
            uploadPixels_.push_back(static_cast<std::uint16_t>(word >> 16));
            --remaining_;
        }
    }
    if (remaining_ == 0) {
        record_.appendUpload(upload_, uploadPixels_);
        uploadPixels_.clear();
        phase_ = Phase::command;
    }
}

// A CLUT the device did not cache is the tap's model parting from the
// device on the guest's words: the record is given up, as for a draw state
// that differs, rather than the process.
bool Gp0RecordTap::captureClut(std::uint16_t clutAttribute, const DeviceProbe& probe, std::uint32_t& clut) {
    // Modes above 1 take texels straight from VRAM and use no palette.
    const auto mode = static_cast<std::int32_t>(state_.textureDepth);
    if (mode > 1) {
        clut = kNoClut;
        return true;
    }
    // Mode 1 with attribute 0x1234 gives key 0x00011234, which must equal the tag of the device's
    // cached palette.
    const std::uint32_t key = static_cast<std::uint32_t>(mode) << 16 | clutAttribute;
    if (key != probe.clutTag) {
        keplin::warn(kChannel,
                     "CLUT 0x{:04X} at texture mode {} decoded but the device cached 0x{:08X}; record dropped",
                     clutAttribute, mode, probe.clutTag);
        desynchronise();
        return false;
    }
    // A palette is appended only when the key changed or the last append gave no offset, and only
    // the entries the texture depth uses are copied.
    if (key != clutKey_ || clutIndex_ == -1) {
        const std::uint32_t offset = record_.appendClut(
            probe.clutCache.first(static_cast<std::size_t>(present::paletteEntries(state_.textureDepth))));
        clutKey_ = key;
        clutIndex_ = offset == kNoClut ? -1 : static_cast<std::int32_t>(offset);
    }
    clut = clutIndex_ == -1 ? kNoClut : static_cast<std::uint32_t>(clutIndex_);
    return true;
}

// The primitive becomes an upload of what the kit draws: its pixels are
// captured in the kit's drawing order and filled in when the record is
// taken, so the command stream never waits for the drawing here.
void Gp0RecordTap::settle(const DeviceProbe& probe) {
    const present::DrawPrimitive* primitive = lastPrimitive();
    if (primitive == nullptr) {
        return;
    }
    const RecordRect bounds = drawBounds(*primitive);
    // Only primitives the feedback reports as drawn onto a followed texture page, with non-empty
    // bounds, become captures; bounds 10 to 20 give width 10.
    if (!feedback_.drawn(*primitive, bounds) || bounds.x0 >= bounds.x1 || bounds.y0 >= bounds.y1) {
        return;
    }
    present::VramUpload capture{};
    capture.x = bounds.x0;
    capture.y = bounds.y0;
    capture.width = bounds.x1 - bounds.x0;
    capture.height = bounds.y1 - bounds.y0;
    capture.sourceAddress = primitive->commandAddress;
    // The primitive is replaced by an upload; if the pool yields no offset the primitive stays
    // dropped and no capture is kept.
    record_.dropLast();
    const std::optional<std::uint32_t> offset = record_.appendUploadToFill(capture);
    if (!offset) {
        return;
    }
    captureVram_ = probe.vram;
    captures_.push_back({captureVram_.capture(capture.x, capture.y, capture.width, capture.height), *offset,
                         static_cast<std::uint32_t>(capture.width * capture.height)});
}

void Gp0RecordTap::takeCaptures() {
    if (captures_.empty()) {
        return;
    }
    // An incomplete record dropped the uploads with their pool.
    if (record_.complete) {
        // Each pending capture's pixels are copied into the upload pool at the offset settle
        // reserved.
        for (const PendingCapture& pending : captures_) {
            std::copy_n(captureVram_.captured(pending.number), pending.pixels,
                        record_.uploads.begin() + pending.offset);
        }
    }
    captures_.clear();
    captureVram_.release();
}

void Gp0RecordTap::verify(const DeviceProbe& probe) {
    // The kit must have dropped no word and run one command exactly when the tap completed one
    // this word, else none.
    const bool ok = !probe.wordDropped && (completed_ ? 1u : 0u) == probe.commandsRun;
    const auto depthIsWords = [&] { return probe.fifoDepth == words_.size(); };
    bool agrees = false;
    switch (phase_) {
        case Phase::command:
            agrees = ok && probe.commandState == CommandState::idle && depthIsWords();
            break;
        case Phase::quadFourth:
            agrees = ok && probe.commandState == CommandState::quadSecondHalf && depthIsWords();
            break;
        case Phase::polyLine:
            agrees = ok && probe.commandState == CommandState::polyLine && depthIsWords();
            break;
        case Phase::upload:
            // Upload pixels do not queue in the FIFO, so its depth must be 0; a read-back does not
            // check depth at all.
            agrees = ok && probe.commandState == CommandState::upload && probe.fifoDepth == 0;
            break;
        case Phase::readBack:
            agrees = ok && probe.commandState == CommandState::readBack;
            break;
    }
    if (!agrees) {
        dropForFraming(probe);
        return;
    }
    checkDrawState(probe);
}

void Gp0RecordTap::dropForFraming(const DeviceProbe& probe) {
    desynchronise();
    if (kitIdle(probe)) {
        resynchronise(probe);
    }
}

// A difference is a fault of the tap's model, but the guest's words lead
// to it: the record is given up and the tap starts again from the device's
// registers, rather than the process.
void Gp0RecordTap::compareDrawState(const DeviceProbe& probe) {
    // On a match the revision is remembered so checkDrawState skips comparing until the device's
    // registers or the model change again.
    if (static_cast<const Gp0DrawRegisters&>(state_) == probe.registers) {
        matchedRevision_ = probe.registersRevision;
        modelMoved_ = false;
        return;
    }
    dropForRegisters(probe);
}

// Kept apart from the check, which runs after every word, so the check
// does not pay for the message's frame.
void Gp0RecordTap::dropForRegisters(const DeviceProbe& probe) {
    keplin::warn(kChannel, "draw state after GP0 0x{:08X} decodes as [{}] but the device holds [{}]; record dropped",
                 lastCommand_, describe(state_), describe(probe.registers));
    desynchronise();
    if (kitIdle(probe)) {
        resynchronise(probe);
    }
}

// Clears only the framing; the record and the register model are left as they are.
void Gp0RecordTap::dropCommand() {
    phase_ = Phase::command;
    words_.clear();
    expected_ = 0;
    remaining_ = 0;
    uploadPixels_.clear();
}

void Gp0RecordTap::desynchronise() {
    record_.markIncomplete();
    feedback_.invalidateAll();
    synced_ = false;
    dropCommand();
}

// The model adopts the device's registers, modelMoved_ forces the next comparison, and
// pageUnfollowed_ makes the next command hand the texture page to the feedback.
void Gp0RecordTap::resynchronise(const DeviceProbe& probe) {
    synced_ = true;
    dropCommand();
    state_ = Gp0DrawState(probe.registers);
    modelMoved_ = true;
    pageUnfollowed_ = true;
}

void Gp0RecordTap::onDeviceStep(const DeviceProbe& probe) {
    if (!synced_) {
        if (kitIdle(probe)) {
            resynchronise(probe);
        }
        return;
    }
    // A read-back ends when the kit leaves its read-back state, without any GP0 word.
    if (phase_ == Phase::readBack && probe.commandState != CommandState::readBack) {
        phase_ = Phase::command;
    }
    // Status polls and most GP1 words leave the model as it was.
    const bool changed = state_.setControl(probe.registers.texDisableAllowed, probe.registers.displaySkip);
    modelMoved_ = modelMoved_ || changed;
    // Such a step runs no GP0 command, so verify must see commandsRun 0.
    completed_ = false;
    verify(probe);
}

void Gp0RecordTap::onSoftReset(const DeviceProbe& probe) {
    // Unlike a resync, the feedback follows the reset page at once.
    feedback_.invalidate();
    state_.softReset();
    modelMoved_ = true;
    feedback_.texturePage(state_.recordState(), state_.texDisable);
    checkDrawState(probe);
}

void Gp0RecordTap::onCommandReset(const DeviceProbe& probe) {
    // An upload that had already taken pixels loses them, so the record cannot be complete; one
    // with no pixels yet is simply dropped.
    if (phase_ == Phase::upload && !uploadPixels_.empty()) {
        record_.markIncomplete();
    }
    dropCommand();
    clutKey_ = kNoClutKey;
    if (!synced_ && kitIdle(probe)) {
        resynchronise(probe);
    }
}

// The record so far no longer matches the device, so it is marked incomplete and the tap waits for
// an idle kit before framing again.
void Gp0RecordTap::onStateReplaced(const DeviceProbe& probe) {
    record_.markIncomplete();
    feedback_.invalidateAll();
    state_ = Gp0DrawState(probe.registers);
    modelMoved_ = true;
    feedback_.texturePage(state_.recordState(), state_.texDisable);
    dropCommand();
    clutKey_ = kNoClutKey;
    synced_ = false;
    if (kitIdle(probe)) {
        resynchronise(probe);
    }
}

void Gp0RecordTap::enterSlot(const std::optional<present::OtSlot>& slot, bool descending,
                             const present::RecordDrawState& state) {
    const auto same = [](const present::OtSlot& a, const present::OtSlot& b) {
        return a.table == b.table && a.bucket == b.bucket;
    };
    // Nothing happens when both slots are absent or share table and bucket; a bucket change within
    // one table only begins the new slot, while leaving a table first exits it.
    if (slot.has_value() == slot_.has_value() && (!slot || same(*slot, *slot_))) {
        return;
    }
    if (slot_ && (!slot || slot->table != slot_->table)) {
        record_.exitTable(slot_->table, state);
    }
    slot_ = slot;
    if (slot_) {
        record_.beginSlot(*slot_, descending, state);
    }
}

// Pixels are filled in before the record leaves; an upload caught mid-way leaves the handed record
// incomplete.
void Gp0RecordTap::seal(present::FrameRecord& out) {
    takeCaptures();
    record_.handOver(out);
    if (phase_ == Phase::upload && !uploadPixels_.empty()) {
        out.markIncomplete();
    }
    // The next record starts complete only when synced and not between a quad's halves, since the
    // fourth point would extend an entry of the record just handed over. Sealing record 1 starts
    // record 2 and makes nextNumber_ 3.
    record_.reset(nextNumber_++, synced_ && phase_ != Phase::quadFourth);
    clutKey_ = kNoClutKey;
    clutIndex_ = -1;
}

void Gp0RecordTap::save(psx::platform::BlobWriter& writer) {
    takeCaptures();
    writer.u64(record_.number);
    writer.u64(nextNumber_);
    // The record and feedback are carried only at a clean command boundary with a complete record;
    // otherwise only the two numbers are written.
    const bool carried = synced_ && phase_ == Phase::command && words_.empty() && record_.complete;
    writer.boolean(carried);
    if (carried) {
        record_.save(writer);
        feedback_.save(writer);
    }
}

bool Gp0RecordTap::read(psx::platform::BlobReader& reader, TapResume& resume, std::string& error) {
    resume.number = reader.u64();
    resume.nextNumber = reader.u64();
    // The record's number must be below the next one, such as 5 and 6.
    if (!reader.ok() || resume.number >= resume.nextNumber) {
        error = "record tap: its sequences do not decode";
        return false;
    }
    const bool carried = reader.boolean();
    if (!reader.ok()) {
        error = "record tap: its sequences do not decode";
        return false;
    }
    resume.record.reset();
    if (!carried) {
        return true;
    }
    present::FrameRecord record;
    if (!record.load(reader, error)) {
        return false;
    }
    // The carried record must bear the number read before it, and its feedback must load too.
    if (record.number != resume.number || !resume.feedback.load(reader)) {
        error = "record tap: the record in progress or its texture writes do not decode";
        return false;
    }
    resume.record = std::move(record);
    return true;
}

void Gp0RecordTap::resume(TapResume&& resume) {
    takeCaptures();
    nextNumber_ = resume.nextNumber;
    // A carried record is installed only while the tap is synced; otherwise a fresh incomplete
    // record keeps the saved number.
    if (resume.record && synced_) {
        record_ = std::move(*resume.record);
        feedback_ = std::move(resume.feedback);
        pageUnfollowed_ = true;
    } else {
        record_.reset(resume.number, false);
    }
}

}  // namespace psx::gpu
