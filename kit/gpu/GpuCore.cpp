/*
 * Turns GP0 words into drawing jobs and VRAM transfers, and GP1 words into display and reset
 * state. Each GP0 word is counted and queued in a small FIFO until the opcode's word count, looked
 * up in a table built at compile time, is reached, and is then dispatched. Drawing commands fill a
 * DrawJob through newJob, which copies the registers, dither choice and current CLUT into it, and
 * then submit it to the DrawQueue. Quads are split into two triangles and poly-lines into
 * segments: the earlier words are held in held_ while the phase waits for the rest. Transfers and
 * CLUT loads first settle their rectangle on the queue, then touch VRAM directly, and run and
 * ticksToFieldEnd turn CPU ticks into line and field timing.
 */
#include "kit/gpu/GpuCore.h"

#include <algorithm>

#include "kit/gpu/gpu.h"

namespace kit::gpu {
namespace {

constexpr bool isTextured(std::uint32_t word) { return (word & kGp0Textured) != 0; }
constexpr bool isGouraud(std::uint32_t word) { return (word & kGp0Gouraud) != 0; }
constexpr bool isQuad(std::uint32_t word) { return (word & kGp0Quad) != 0; }
constexpr bool isSemiTransparent(std::uint32_t word) { return (word & kGp0SemiTransparent) != 0; }
constexpr bool isRawTexture(std::uint32_t word) { return (word & kGp0RawTexture) != 0; }
constexpr bool isPolygon(std::uint32_t word) { return gp0Class(word) == Gp0Class::polygon; }
constexpr bool isPolyLine(std::uint32_t word) { return gp0Class(word) == Gp0Class::line && isQuad(word); }
constexpr bool hasRectangleSize(std::uint32_t word) { return ((word >> kGp0RectangleSizeShift) & 3) != 0; }

Shading shadingOf(std::uint32_t word) {
    return {isTextured(word), isGouraud(word), isSemiTransparent(word), isRawTexture(word)};
}

// Bumps one census slot; writeGp0 uses it to count words accepted, dropped and dispatched, and
// writeRegisters to count register changes.
void count(int counter) { ++orvanta_gpu_census[counter]; }

// The PAL bit of the display mode picks each timing constant, so a GP1 display-mode write can
// change all three at once.
std::uint32_t linesPerField(const DisplayRegisters& display) {
    return display.pal() ? kPalLinesPerField : kNtscLinesPerField;
}
std::uint32_t clocksPerLine(const DisplayRegisters& display) {
    return display.pal() ? kPalClocksPerLine : kNtscClocksPerLine;
}
std::uint64_t videoClockHz(const DisplayRegisters& display) {
    return display.pal() ? kPalVideoClockHz : kNtscVideoClockHz;
}

// Walks a polygon's words: a vertex is a colour word (for the first vertex
// and flat polygons the command word stands in), a position word and, when
// textured, a texture-coordinate word. `make` gets the vertex's number, the
// index of its position word and its colour word.
template <class Make>
void polygonVertices(const std::uint32_t* words, unsigned vertices, std::uint32_t command, Make&& make) {
    // Word 0 is the command, which is also vertex 0's colour, so positions start at 1; for a
    // Gouraud textured triangle the positions sit at 1, 4 and 7 and the colours of vertices 1 and
    // 2 at 3 and 6.
    std::uint32_t index = 1;
    for (unsigned i = 0; i < vertices; ++i) {
        std::uint32_t colour = command;
        if (i > 0 && isGouraud(command)) {
            colour = words[index++];
        }
        make(i, index, colour);
        index += isTextured(command) ? 2 : 1;
    }
}

// GpuCore::commandWords from the bits of the opcode byte, which alone
// decides it.
constexpr std::uint32_t wordsOfCommand(std::uint32_t word) {
    switch (gp0Class(word)) {
        case Gp0Class::misc:
            // Only the fill takes more than its command word in this class: colour, position and
            // size.
            return gp0Opcode(word) == kGp0Fill ? 3 : 1;
        case Gp0Class::polygon: {
            const std::uint32_t points = isQuad(word) ? 4 : 3;
            const std::uint32_t textured = isTextured(word) ? 1 : 0;
            const std::uint32_t gouraud = isGouraud(word) ? 1 : 0;
            // Each vertex has a position word, plus a texture word when textured, plus one colour
            // word each when Gouraud or one shared colour when flat: a Gouraud textured triangle
            // is (3 << 1) + 3 = 9 words, and a flat untextured one is 3 + 1 = 4.
            const std::uint32_t words = (points << textured) + (gouraud != 0 ? points : 1);
            // A quad's first dispatch takes only its first triangle's words: 12 - 3 = 9 for
            // Gouraud textured, the same as the triangle, and its fourth vertex comes later
            // through quadHalf.
            return isQuad(word) ? words - (1 + textured + gouraud) : words;
        }
        case Gp0Class::line:
            // For a poly-line this counts only its first segment; later points come one by one in
            // the polyLine phase.
            return isGouraud(word) ? 4 : 3;
        case Gp0Class::rectangle:
            // Command, position, an optional texture word, and a size word only when the size bits
            // are 0.
            return 2 + (isTextured(word) ? 1 : 0) + (hasRectangleSize(word) ? 0 : 1);
        case Gp0Class::copy:
            return 4;
        case Gp0Class::upload:
        case Gp0Class::readBack:
            return 3;
        case Gp0Class::environment:
            return 1;
    }
    return 1;
}

// The same by opcode, as it is asked after every GP0 word.
constexpr std::array<std::uint8_t, 256> kCommandWords = [] {
    // Each opcode is shifted into the top byte so that the bit tests in wordsOfCommand see it and
    // nothing else.
    std::array<std::uint8_t, 256> words{};
    for (std::uint32_t opcode = 0; opcode < words.size(); ++opcode) {
        words[opcode] = static_cast<std::uint8_t>(wordsOfCommand(opcode << 24));
    }
    return words;
}();

}  // namespace

// The queue is given vram_'s storage, so vram_ has to be built first; an explicit
// drawingPlacement_ overrides the one taken from the process's CPU affinity.
GpuCore::GpuCore()
    : vram_(std::make_unique<std::array<std::uint16_t, kVramPixels>>()),
      drawing_(std::make_unique<DrawQueue>(
          vram_->data(), drawingPlacement_ ? *drawingPlacement_ : DrawQueue::placementForThisProcess())) {}

// vram() finishes any pending drawing before the storage is zeroed, and GP1 word 0 then resets
// registers, display and command state.
void GpuCore::power() {
    timing_ = {};
    std::fill_n(vram(), kVramPixels, 0);
    writeGp1(0);
}

// The drawing thread keeps drawing into this core's VRAM, so it must be done
// with what it had before the storage is overwritten.
void GpuCore::replaceWith(GpuCore&& other) {
    drawing_->finish();
    // This core's storage and queue are kept rather than taken from `other`, so the pointer the
    // drawing thread holds stays valid; only the pixels and state are copied in.
    std::unique_ptr<std::array<std::uint16_t, kVramPixels>> storage = std::move(vram_);
    std::unique_ptr<DrawQueue> drawing = std::move(drawing_);
    *storage = *other.vram_;
    *this = std::move(other);
    vram_ = std::move(storage);
    drawing_ = std::move(drawing);
    // The CLUT that came over with `other` is copied into this queue's cells so that jobs
    // submitted next read it, all 256 entries whatever depth it was loaded at.
    drawing_->keepClut(clut_.data(), kClutEntries);
}

// Every pending job is drawn before the pointer is returned, so a caller always sees VRAM as the
// submitted commands leave it.
std::uint16_t* GpuCore::vram() {
    drawing_->finish();
    return vram_->data();
}

// Waits only for pending jobs that may write the rectangle, not for all of them.
void GpuCore::settle(int x, int y, int width, int height) { drawing_->settleRead({x, y, width, height}); }

// Only the size is clamped, for instance a width of 2000 becomes kVramWidth; the corner is passed
// on as given, and the queue wraps it at VRAM's edges.
std::uint32_t GpuCore::capture(int x, int y, int width, int height) {
    width = std::clamp(width, 0, kVramWidth);
    height = std::clamp(height, 0, kVramHeight);
    return drawing_->capture({x, y, width, height});
}

std::uint32_t GpuCore::commandWords(std::uint32_t word) { return kCommandWords[gp0Opcode(word)]; }

// Titles rewrite registers with the values they hold (a draw mode before
// every group, the same page on every textured polygon): only a change is
// counted, so a reader's copy stays good through those.
template <class Write>
void GpuCore::writeRegisters(Write&& write) {
    // The whole struct is compared through its defaulted ==, so a write that leaves every field as
    // it was is not counted.
    const DrawRegisters before = registers_;
    write();
    if (registers_ != before) {
        count(GPU_CENSUS_REGISTER_WRITES);
    }
}

// A poly-line point is its position word, preceded by a colour word when Gouraud.
std::uint32_t GpuCore::pointWords() const { return isGouraud(held_[0]) ? 2 : 1; }

// The fourth vertex: position, plus texture word, plus colour word; for example, 3 for Gouraud
// textured and 1 for flat untextured.
std::uint32_t GpuCore::quadRestWords() const {
    return 1 + (isTextured(held_[0]) ? 1 : 0) + (isGouraud(held_[0]) ? 1 : 0);
}

void GpuCore::writeGp0(std::uint32_t word) {
    // Upload words are pixels: they bypass the FIFO and its limit.
    if (phase_ == CommandPhase::upload) {
        count(GPU_CENSUS_ACCEPTED);
        uploadWord(word);
        return;
    }
    // Any GP0 word ends a read-back, and then goes on as a command word.
    if (phase_ == CommandPhase::readBack) {
        phase_ = CommandPhase::idle;
    }
    // With the FIFO full the word is lost and counted as dropped, not accepted.
    if (fifoCount_ == kFifoWords) {
        count(GPU_CENSUS_DROPPED);
        return;
    }
    count(GPU_CENSUS_ACCEPTED);
    fifo_[fifoCount_++] = word;
    switch (phase_) {
        case CommandPhase::polyLine:
            // The terminator is recognised only as a point's first word, which for a Gouraud line
            // is its colour slot.
            if (fifoCount_ == 1 && isPolyLineTerminator(word)) {
                fifoCount_ = 0;
                phase_ = CommandPhase::idle;
            } else if (fifoCount_ == pointWords()) {
                count(GPU_CENSUS_DISPATCHED);
                polyLinePoint();
                fifoCount_ = 0;
            }
            return;
        case CommandPhase::quadHalf:
            if (fifoCount_ == quadRestWords()) {
                count(GPU_CENSUS_DISPATCHED);
                finishQuad();
                fifoCount_ = 0;
                phase_ = CommandPhase::idle;
            }
            return;
        default:
            // In the idle phase the opcode of the first word decides how many words complete the
            // command.
            if (fifoCount_ == commandWords(fifo_[0])) {
                count(GPU_CENSUS_DISPATCHED);
                dispatch();
                fifoCount_ = 0;
            }
            return;
    }
}

void GpuCore::dispatch() {
    const std::uint32_t word = fifo_[0];
    switch (gp0Class(word)) {
        case Gp0Class::misc:
            // Forgetting the loaded tag makes the next textured primitive read its CLUT from VRAM
            // again.
            if (gp0Opcode(word) == kGp0ClearCache) {
                forgetClut();
            } else if (gp0Opcode(word) == kGp0Fill) {
                fill();
            }
            return;
        case Gp0Class::polygon:
            polygon();
            return;
        case Gp0Class::line:
            lineCommand();
            return;
        case Gp0Class::rectangle:
            rectangle();
            return;
        case Gp0Class::copy:
            copy();
            return;
        case Gp0Class::upload:
            startUpload();
            return;
        case Gp0Class::readBack:
            startReadBack();
            return;
        case Gp0Class::environment:
            // Wrapped so that the census counts only E1–E6 writes that change something.
            writeRegisters([&] { environment(word); });
            return;
    }
}

void GpuCore::environment(std::uint32_t word) {
    const std::uint8_t op = gp0Opcode(word);
    if (op == kGp0DrawMode) {
        drawMode(word);
    } else if (op == kGp0TextureWindow) {
        // Four 5-bit fields at bits 0, 5, 10 and 15, the same layout reportInfo packs back for
        // index 2.
        registers_.windowMaskX = word & 0x1F;
        registers_.windowMaskY = (word >> 5) & 0x1F;
        registers_.windowOffsetX = (word >> 10) & 0x1F;
        registers_.windowOffsetY = (word >> 15) & 0x1F;
    } else if (op == kGp0DrawAreaTopLeft) {
        registers_.areaX0 = word & 0x3FF;
        registers_.areaY0 = (word >> 10) & 0x3FF;
    } else if (op == kGp0DrawAreaBottomRight) {
        registers_.areaX1 = word & 0x3FF;
        registers_.areaY1 = (word >> 10) & 0x3FF;
    } else if (op == kGp0DrawOffset) {
        // Two 11-bit signed fields at bits 0 and 11; for example, 0x7FF in the low field gives -1.
        registers_.offsetX = static_cast<std::int16_t>(signExtend11(word));
        registers_.offsetY = static_cast<std::int16_t>(signExtend11(word >> 11));
    } else if (op == kGp0MaskBits) {
        registers_.setMask = (word & 1) != 0;
        registers_.checkMask = (word & 2) != 0;
    }
}

void GpuCore::drawMode(std::uint32_t word) {
    // Bits 0–8 go to the page, and bit 11 goes to texDisable only when GP1 permits it; bits 9, 10,
    // 12 and 13 follow.
    registers_.applyTexPage(word);
    registers_.dither = (word & (1u << 9)) != 0;
    registers_.dfe = (word & (1u << 10)) != 0;
    registers_.flipX = (word & (1u << 12)) != 0;
    registers_.flipY = (word & (1u << 13)) != 0;
}

DrawJob& GpuCore::newJob(DrawKind kind, Shading shading) {
    // The caller must fill in the geometry of the slot returned here and then submit it, before
    // asking for another one.
    DrawJob& job = drawing_->next();
    job.kind = kind;
    job.shading = shading;
    // Dithering is drawn only when both the dither model and the E1 bit are on.
    job.dither = ditherModel_ && registers_.dither;
    job.undrawnRowParity = undrawnRowParity();
    job.registers = registers_;
    // The current CLUT copy stays unchanged until this job is drawn, so a later CLUT load cannot
    // alter what it samples.
    job.clut = drawing_->clut();
    return job;
}

void GpuCore::fill() {
    DrawJob& job = newJob(DrawKind::fill, {});
    // The command word is kept as given, since it carries the fill colour.
    job.words = {fifo_[0], fifo_[1], fifo_[2]};
    drawing_->submit();
}

void GpuCore::copy() {
    DrawJob& job = newJob(DrawKind::copy, {});
    // The command word is skipped: source, destination and size are all the job needs.
    job.words = {fifo_[1], fifo_[2], fifo_[3]};
    drawing_->submit();
}

// Filled in where it is kept rather than returned: a returned vertex is
// built on the stack and copied in overlapping pieces, whose loads then wait
// for the stores they straddle.
inline void GpuCore::readVertex(Vertex& vertex, const std::uint32_t* words, std::uint32_t index,
                                std::uint32_t colourWord, bool textured) const {
    // The 11-bit position plus the draw offset, without wrapping, unlike a rectangle's origin.
    vertex.x = signExtend11(words[index]) + registers_.offsetX;
    vertex.y = signExtend11(words[index] >> 16) + registers_.offsetY;
    vertex.r = colourWord & 0xFF;
    vertex.g = (colourWord >> 8) & 0xFF;
    vertex.b = (colourWord >> 16) & 0xFF;
    if (textured) {
        // u and v are the low two bytes of the word after the position; the upper half is left for
        // callers that read a CLUT or page from it.
        vertex.u = words[index + 1] & 0xFF;
        vertex.v = (words[index + 1] >> 8) & 0xFF;
    }
}

void GpuCore::polygon() {
    const std::uint32_t command = fifo_[0];
    const bool textured = isTextured(command);
    // The page comes from the second vertex's texture word (index 4 when flat, 5 when Gouraud) and
    // is applied before loadClut, which reads the texture depth it sets.
    if (textured) {
        const std::uint32_t pageWord = isGouraud(command) ? fifo_[5] : fifo_[4];
        writeRegisters([&] { registers_.applyTexPage(pageWord >> 16); });
        // The CLUT attribute is the upper half of vertex 0's texture word.
        loadClut(fifo_[2] >> 16);
    }
    DrawJob& job = newJob(DrawKind::triangle, shadingOf(command));
    // Only vertices 0–2 are read here; a quad's fourth vertex is read in finishQuad.
    polygonVertices(fifo_.data(), 3, command, [&](unsigned i, std::uint32_t index, std::uint32_t colour) {
        readVertex(job.corners[i], fifo_.data(), index, colour, textured);
    });
    drawing_->submit();
    if (isQuad(command)) {
        // All words are held so that finishQuad can reread vertices 1 and 2 after the FIFO is
        // reused for the fourth vertex.
        held_ = fifo_;
        heldCount_ = fifoCount_;
        phase_ = CommandPhase::quadHalf;
    }
}

void GpuCore::finishQuad() {
    const std::uint32_t command = held_[0];
    const bool textured = isTextured(command);
    // The second triangle: vertices 1 and 2 of the held words, then the
    // fourth from the words just received, its colour first when Gouraud.
    DrawJob& job = newJob(DrawKind::triangle, shadingOf(command));
    // Vertices 1 and 2 become corners 0 and 1; the page and CLUT are not read again, so the second
    // half uses what the first half left.
    polygonVertices(held_.data(), 3, command, [&](unsigned i, std::uint32_t index, std::uint32_t colour) {
        if (i > 0) {
            readVertex(job.corners[i - 1], held_.data(), index, colour, textured);
        }
    });
    const bool gouraud = isGouraud(command);
    // In the new words, the position is at 1 after a colour word when Gouraud, or at 0 when flat,
    // where the command word stands in for the colour.
    readVertex(job.corners[2], fifo_.data(), gouraud ? 1 : 0, gouraud ? fifo_[0] : command, textured);
    heldCount_ = 0;
    drawing_->submit();
}

void GpuCore::lineCommand() {
    const std::uint32_t command = fifo_[0];
    // Gouraud layout: command, first position, end colour, end position; lines are never textured,
    // so no texture words are read.
    const std::uint32_t endColour = isGouraud(command) ? fifo_[2] : command;
    const std::uint32_t endPosition = isGouraud(command) ? 3 : 2;
    DrawJob& job = newJob(DrawKind::line, shadingOf(command));
    readVertex(job.corners[0], fifo_.data(), 1, command, false);
    readVertex(job.corners[1], fifo_.data(), endPosition, endColour, false);
    drawing_->submit();
    if (isPolyLine(command)) {
        // The command, end colour and end position are what each following point needs; heldCount_
        // 3 is the state valid() expects in this phase.
        held_[0] = command;
        held_[1] = endColour;
        held_[2] = fifo_[endPosition];
        heldCount_ = 3;
        phase_ = CommandPhase::polyLine;
    }
}

void GpuCore::polyLinePoint() {
    const std::uint32_t command = held_[0];
    const std::uint32_t colour = isGouraud(command) ? fifo_[0] : command;
    // The position is the point's last word, after its colour when Gouraud.
    const std::uint32_t position = fifo_[fifoCount_ - 1];
    DrawJob& job = newJob(DrawKind::line, shadingOf(command));
    readVertex(job.corners[0], held_.data(), 2, held_[1], false);
    readVertex(job.corners[1], &position, 0, colour, false);
    drawing_->submit();
    // The new point becomes the next segment's start.
    held_[1] = colour;
    held_[2] = position;
}

void GpuCore::rectangle() {
    const std::uint32_t command = fifo_[0];
    const bool textured = isTextured(command);
    Vertex origin;
    // The offset sum is sign-extended again, so it wraps into 11 bits: 1000 + 100 = 1100 reads as
    // -948.
    origin.x = signExtend11(static_cast<std::uint32_t>(signExtend11(fifo_[1]) + registers_.offsetX));
    origin.y = signExtend11(static_cast<std::uint32_t>(signExtend11(fifo_[1] >> 16) + registers_.offsetY));
    origin.r = command & 0xFF;
    origin.g = (command >> 8) & 0xFF;
    origin.b = (command >> 16) & 0xFF;
    if (textured) {
        // Unlike a polygon, a rectangle takes no texture page from its words and keeps the page
        // the registers hold.
        origin.u = fifo_[2] & 0xFF;
        origin.v = (fifo_[2] >> 8) & 0xFF;
        loadClut(fifo_[2] >> 16);
    }
    int width = 0;
    int height = 0;
    // Size bits 0 read a 10-bit width and a 9-bit height from the last word; 1, 2 and 3 give 1, 8
    // and 16 pixels square.
    switch ((command >> kGp0RectangleSizeShift) & 3) {
        case 0: {
            const std::uint32_t size = fifo_[textured ? 3 : 2];
            width = size & 0x3FF;
            height = (size >> 16) & 0x1FF;
            break;
        }
        case 1:
            width = height = 1;
            break;
        case 2:
            width = height = 8;
            break;
        default:
            width = height = 16;
            break;
    }
    Shading shading = shadingOf(command);
    // A sprite is drawn in one colour, whatever the Gouraud bit says.
    shading.gouraud = false;
    DrawJob& job = newJob(DrawKind::sprite, shading);
    job.corners[0] = origin;
    job.width = width;
    job.height = height;
    drawing_->submit();
}

void GpuCore::loadClut(std::uint32_t attribute) {
    const int depth = registers_.textureDepth();
    // 15-bit textures read no CLUT.
    if (depth > 1) {
        return;
    }
    attribute &= 0x7FFF;
    // The tag keeps the depth above the 15-bit position, so the same position at another depth
    // gives another tag.
    clutTag_ = static_cast<std::uint32_t>(depth) << 16 | attribute;
    // An 8-bit load leaves all 256 entries valid, so a 4-bit primitive with
    // the same CLUT position reads them as they are; only a 4-bit load
    // leaves too few for an 8-bit one.
    const bool cached = clutLoaded_ != kEmptyClutTag && (clutLoaded_ & 0xFFFF) == attribute &&
                        (clutLoaded_ >> 16) >= static_cast<std::uint32_t>(depth);
    if (cached) {
        return;
    }
    clutLoaded_ = clutTag_;
    // x is 16-pixel units from the low 6 bits and y the next 9; attribute 0x45 gives x 80, y 1.
    const int x = (attribute & 0x3F) * 16;
    const int y = (attribute >> 6) & 0x1FF;
    const int entries = depth == 0 ? kClutEntries4Bit : kClutEntries;
    // Waits only for jobs that may write this row span, then keepClut may wait for old jobs still
    // reading the cells it reuses.
    drawing_->settleRead({x, y, entries, 1});
    // The entries past the row's end wrap to its start.
    readRectangle(vram_->data(), x, y, entries, 1, clut_.data());
    drawing_->keepClut(clut_.data(), entries);
}

void GpuCore::forgetClut() {
    clutTag_ = kEmptyClutTag;
    clutLoaded_ = kEmptyClutTag;
}

// No drawing can be submitted while a transfer runs (its words are pixels,
// and any other word ends a read-back), so settling its rectangle once at
// the start covers every pixel it moves.
void GpuCore::startUpload() {
    transfer_ = {transferX(fifo_[1]), transferY(fifo_[1]), transferWidth(fifo_[2]), transferHeight(fifo_[2]), 0};
    // A write also waits for pending jobs that may read the rectangle, as textured jobs may still
    // sample what the upload overwrites.
    drawing_->settleWrite({transfer_.x, transfer_.y, transfer_.width, transfer_.height});
    phase_ = CommandPhase::upload;
}

void GpuCore::uploadWord(std::uint32_t word) {
    const std::uint16_t maskOr = registers_.setMask ? kMaskBit : 0;
    // Two pixels per word, low half first; an odd count leaves the last word's upper half unused.
    for (int half = 0; half < 2 && transfer_.cursor < transfer_.pixels(); ++half) {
        std::uint16_t& target = (*vram_)[transfer_.at()];
        // A masked pixel is skipped, but the cursor still advances past it.
        if (!registers_.checkMask || (target & kMaskBit) == 0) {
            target = static_cast<std::uint16_t>(word >> (16 * half)) | maskOr;
        }
        ++transfer_.cursor;
    }
    if (transfer_.cursor == transfer_.pixels()) {
        phase_ = CommandPhase::idle;
    }
}

void GpuCore::startReadBack() {
    transfer_ = {transferX(fifo_[1]), transferY(fifo_[1]), transferWidth(fifo_[2]), transferHeight(fifo_[2]), 0};
    drawing_->settleRead({transfer_.x, transfer_.y, transfer_.width, transfer_.height});
    phase_ = CommandPhase::readBack;
}

// Outside a read-back the latch is returned, which GP1 info commands may have set.
std::uint32_t GpuCore::readData() {
    if (phase_ != CommandPhase::readBack) {
        return readLatch_;
    }
    std::uint32_t word = 0;
    for (int half = 0; half < 2 && transfer_.cursor < transfer_.pixels(); ++half) {
        // The low half is the earlier pixel; for an odd count, the last word's upper half stays 0.
        word |= std::uint32_t{(*vram_)[transfer_.at()]} << (16 * half);
        ++transfer_.cursor;
    }
    if (transfer_.cursor == transfer_.pixels()) {
        phase_ = CommandPhase::idle;
    }
    readLatch_ = word;
    return word;
}

void GpuCore::resetCommands() {
    phase_ = CommandPhase::idle;
    fifoCount_ = 0;
    heldCount_ = 0;
    transfer_ = {};
}

void GpuCore::writeGp1(std::uint32_t word) {
    const std::uint8_t command = gp1Command(word);
    switch (command) {
        case kGp1Reset:
            // Clears the draw registers (counted only if they change) and the display, IRQ, DMA,
            // field, CLUT and command state; VRAM is left as it is.
            writeRegisters([&] { registers_ = {}; });
            display_ = {};
            dmaDirection_ = 0;
            irq_ = false;
            timing_.field = 0;
            forgetClut();
            resetCommands();
            break;
        case kGp1ResetCommands:
            resetCommands();
            break;
        case kGp1AcknowledgeIrq:
            irq_ = false;
            break;
        case kGp1DisplayEnable:
            // The display is on when bit 0 is clear.
            display_.enabled = (word & 1) == 0;
            break;
        case kGp1DmaDirection:
            dmaDirection_ = word & 3;
            break;
        case kGp1DisplayStart:
            display_.startX = word & 0x3FF;
            display_.startY = (word >> 10) & 0x1FF;
            break;
        case kGp1HorizontalRange:
            display_.rangeX1 = word & 0xFFF;
            display_.rangeX2 = (word >> 12) & 0xFFF;
            break;
        case kGp1VerticalRange:
            display_.rangeY1 = word & 0x3FF;
            display_.rangeY2 = (word >> 10) & 0x3FF;
            break;
        case kGp1DisplayMode:
            display_.mode = word & 0xFF;
            // The mode may switch between PAL and NTSC, so line and clock are brought within the
            // new lengths to keep valid() true.
            timing_.line %= linesPerField(display_);
            timing_.lineClock %= clocksPerLine(display_);
            break;
        case kGp1TextureDisable:
            writeRegisters([&] { registers_.texDisableAllowed = (word & 1) != 0; });
            break;
        default:
            if (command >= kGp1InfoFirst && command <= kGp1InfoLast) {
                reportInfo(word & 7);
            }
            break;
    }
}

// Indices 2–5 pack the registers in their GP0 E2–E5 layouts and 7 the version; any other index
// leaves the latch as it was.
void GpuCore::reportInfo(std::uint32_t index) {
    switch (index) {
        case 2:
            readLatch_ = registers_.windowMaskX | registers_.windowMaskY << 5 | registers_.windowOffsetX << 10 |
                         registers_.windowOffsetY << 15;
            break;
        case 3:
            readLatch_ = registers_.areaX0 | registers_.areaY0 << 10;
            break;
        case 4:
            readLatch_ = registers_.areaX1 | registers_.areaY1 << 10;
            break;
        case 5:
            readLatch_ = (registers_.offsetX & 0x7FF) | (registers_.offsetY & 0x7FF) << 11;
            break;
        case 7:
            readLatch_ = kGpuVersion;
            break;
        default:
            break;
    }
}

// -1 when no rows are skipped; else the parity of field plus display start row, for example field
// 1 and start row 0 give 1.
int GpuCore::displaySkip() const { return display_.interlaced480() ? (timing_.field + display_.startY) & 1 : -1; }

// With drawing to the displayed field allowed, every row is drawn.
int GpuCore::undrawnRowParity() const { return registers_.dfe ? -1 : displaySkip(); }

std::uint32_t GpuCore::status() const {
    const std::uint32_t mode = display_.mode;
    const bool interlaced = (mode & 0x20) != 0;
    std::uint32_t word = registers_.texPage;
    word |= std::uint32_t{registers_.dither} << kStatDitherShift;
    word |= std::uint32_t{registers_.dfe} << kStatDrawToDisplayShift;
    word |= std::uint32_t{registers_.setMask} << kStatSetMaskShift;
    word |= std::uint32_t{registers_.checkMask} << kStatCheckMaskShift;
    // Without interlace the field bit always reads 1.
    word |= (interlaced ? std::uint32_t{timing_.field} : 1u) << kStatInterlaceFieldShift;
    word |= ((mode >> 7) & 1) << kStatReverseShift;
    word |= std::uint32_t{registers_.texDisable} << kStatTextureDisableShift;
    word |= ((mode >> 6) & 1) << kStatWidth368Shift;
    word |= (mode & 3) << kStatWidthShift;
    word |= ((mode >> 2) & 0xF) << kStatVerticalShift;
    word |= std::uint32_t{!display_.enabled} << kStatDisplayOffShift;
    word |= std::uint32_t{irq_} << kStatIrqShift;
    word |= std::uint32_t{dmaDirection_ != 0} << kStatDmaRequestShift;
    word |= kStatReady;
    word |= std::uint32_t{dmaDirection_} << kStatDmaDirectionShift;
    word |= (interlaced ? std::uint32_t{timing_.field} : timing_.line & 1) << kStatOddLineShift;
    return word;
}

unsigned GpuCore::run(std::uint32_t cpuTicks) {
    // Fixed point: the remainder keeps the fraction of a video clock left from earlier calls, so
    // repeated small runs do not drift.
    const std::uint64_t scaled = timing_.remainder + std::uint64_t{cpuTicks} * videoClockHz(display_);
    timing_.remainder = scaled % kCpuClockHz;
    const std::uint64_t clocks = timing_.lineClock + scaled / kCpuClockHz;
    const std::uint64_t lines = timing_.line + clocks / clocksPerLine(display_);
    timing_.lineClock = static_cast<std::uint32_t>(clocks % clocksPerLine(display_));
    timing_.line = static_cast<std::uint32_t>(lines % linesPerField(display_));
    const auto fields = static_cast<unsigned>(lines / linesPerField(display_));
    // Only the parity of the fields passed changes the field: two fields leave it as it was.
    timing_.field ^= fields & 1;
    return fields;
}

std::uint32_t GpuCore::ticksToFieldEnd() const {
    const std::uint64_t clocks =
        std::uint64_t{linesPerField(display_) - timing_.line} * clocksPerLine(display_) - timing_.lineClock;
    // The remaining video clocks in CPU-tick units, less the fraction already carried; dividing by
    // the rate and rounding up gives the fewest ticks after which run reaches the field's end.
    const std::uint64_t scaled = clocks * kCpuClockHz - timing_.remainder;
    const std::uint64_t rate = videoClockHz(display_);
    return static_cast<std::uint32_t>((scaled + rate - 1) / rate);
}

bool GpuCore::valid() const {
    // An offset equal to its own 11-bit sign extension lies in -1024..1023.
    const bool registersFit = registers_.texPage <= 0x1FF && registers_.windowMaskX <= 0x1F &&
                              registers_.windowMaskY <= 0x1F && registers_.windowOffsetX <= 0x1F &&
                              registers_.windowOffsetY <= 0x1F && registers_.areaX0 <= 0x3FF &&
                              registers_.areaY0 <= 0x3FF && registers_.areaX1 <= 0x3FF && registers_.areaY1 <= 0x3FF &&
                              registers_.offsetX == signExtend11(registers_.offsetX) &&
                              registers_.offsetY == signExtend11(registers_.offsetY);
    const bool timingFits = timing_.remainder < kCpuClockHz && timing_.lineClock < clocksPerLine(display_) &&
                            timing_.line < linesPerField(display_) && timing_.field <= 1 &&
                            timing_.lastTimestamp >= 0 && dmaDirection_ <= 3;
    const auto tagFits = [](std::uint32_t tag) {
        return tag == kEmptyClutTag || ((tag >> 16) <= 1 && (tag & 0xFFFF) <= 0x7FFF);
    };
    const bool clutFits = tagFits(clutTag_) && tagFits(clutLoaded_);
    if (!registersFit || !timingFits || !clutFits || fifoCount_ > kFifoWords || heldCount_ > kFifoWords) {
        return false;
    }
    // The transfer window matters only while an upload or read-back is running, and its cursor
    // must be short of the end, since reaching it returns to idle.
    const bool windowFits = transfer_.x < kVramWidth && transfer_.y < kVramHeight && transfer_.width >= 1 &&
                            transfer_.width <= kVramWidth && transfer_.height >= 1 && transfer_.height <= kVramHeight &&
                            transfer_.cursor < transfer_.pixels();
    switch (phase_) {
        case CommandPhase::idle:
            // Idle holds at most a partial command, fewer words than its opcode needs.
            return fifoCount_ == 0 || fifoCount_ < commandWords(fifo_[0]);
        case CommandPhase::polyLine:
            return heldCount_ == 3 && isPolyLine(held_[0]) && fifoCount_ < pointWords();
        case CommandPhase::quadHalf:
            return isPolygon(held_[0]) && isQuad(held_[0]) && heldCount_ == commandWords(held_[0]) &&
                   fifoCount_ < quadRestWords();
        case CommandPhase::upload:
        case CommandPhase::readBack:
            return fifoCount_ == 0 && windowFits;
    }
    return false;
}

}  // namespace kit::gpu
