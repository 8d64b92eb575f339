#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "psx/gpu/capture/DeviceProbe.h"
#include "psx/gpu/capture/Gp0DrawState.h"
#include "psx/gpu/capture/Gp0Origin.h"
#include "psx/gpu/capture/PacketView.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/record/TextureFeedback.h"

namespace psx::gpu {

// The tap's state as read from a save state, until it is installed.
struct TapResume {
    std::uint64_t number = 0;
    std::uint64_t nextNumber = 0;
    std::optional<present::FrameRecord> record;
    TextureFeedback feedback;
};

// Turns every GP0 command into entries of the frame record in progress. It
// sees each word right after the kit took it, frames the stream by itself
// and keeps its own model of the draw registers, and after every word
// checks both against the kit: a framing disagreement marks the frame's
// record incomplete and waits for the kit to go idle; a register
// disagreement is a broken contract.
class Gp0RecordTap {
public:
    Gp0RecordTap();

    // Inline, as is the device's side: most words of a busy stream fall
    // inside a command, where the tap only keeps the word and checks the kit.
    void onGp0(std::uint32_t word, const Gp0Origin& origin, const DeviceProbe& probe) {
        if (innerWord()) {
            takeInnerWord(word, origin, probe);
        } else {
            takeWord(word, origin, probe);
        }
    }
    // GPUREAD, GPUSTAT and GP1 words other than the resets.
    void onDeviceStep(const DeviceProbe& probe);
    void onSoftReset(const DeviceProbe& probe);
    void onCommandReset(const DeviceProbe& probe);
    void onStateReplaced(const DeviceProbe& probe);
    // Compares the model with the device's registers only when either
    // moved since they last matched.
    void checkDrawState(const DeviceProbe& probe) {
        if (modelMoved_ || probe.registersRevision != matchedRevision_) {
            compareDrawState(probe);
        }
    }

    void enterSlot(const std::optional<present::OtSlot>& slot, bool descending, const present::RecordDrawState& state);
    // Hands the record in progress over and starts the next one.
    void seal(present::FrameRecord& out);
    // Fills in the pixels of the record's texture feedback, which the kit
    // captures as its drawing reaches them, and lets the kit forget them:
    // until then those uploads hold no pixels. Sealing and saving do it
    // first; the device, before another device takes the kit.
    void takeCaptures();
    bool hasPendingWork() const { return !record_.entries.empty() || !record_.complete; }

    // The words of the command in progress with their places.
    PacketView placedWords() const;
    // The placing site all placed words in progress share, else 0.
    std::uint32_t placingSite() const;

    present::FrameRecord& record() { return record_; }
    const present::FrameRecord& record() const { return record_; }
    const Gp0DrawState& drawState() const { return state_; }
    bool synced() const { return synced_; }

    void save(psx::platform::BlobWriter& writer);
    static bool read(psx::platform::BlobReader& reader, TapResume& resume, std::string& error);
    void resume(TapResume&& resume);

private:
    enum class Phase : std::uint8_t {
        command = 0,     // a command's words
        quadFourth = 1,  // the fourth point of a quad
        polyLine = 2,    // further poly-line points
        upload = 3,      // upload pixel words
        readBack = 4,    // the kit serves a read-back
    };

    static constexpr std::size_t kPlacedWords = 16;
    static constexpr std::uint32_t kNoClutKey = 0xFFFFFFFF;

    struct CommandOrigin {
        std::uint32_t wordAddress = 0;
        std::uint32_t packetAddress = 0;
        std::uint32_t writer = 0;
        std::uint8_t opcode = 0;
    };

    // A word before the last of a command (or of a quad's fourth point):
    // most of a busy stream, where nothing runs.
    bool innerWord() const {
        return synced_ && words_.size() + 1 < expected_ &&
               (phase_ == Phase::command ? !words_.empty() : phase_ == Phase::quadFourth);
    }
    void takeInnerWord(std::uint32_t word, const Gp0Origin& origin, const DeviceProbe& probe);
    void takeWord(std::uint32_t word, const Gp0Origin& origin, const DeviceProbe& probe);
    void notePlace(const Gp0Origin& origin);
    void executeCommand(const DeviceProbe& probe);
    void recordPolygon(const DeviceProbe& probe);
    void recordLine();
    void recordSprite(const DeviceProbe& probe);
    void startUpload();
    void takeUploadWord(std::uint32_t word);
    void finishQuad(const DeviceProbe& probe);
    void takePolyLineWord(const DeviceProbe& probe);
    // The palette's offset in the record's pool (kNoClut for none) into
    // `clut`; false when the device cached another one and the tap let go.
    // (Not an optional: built on the stack byte by byte and read back whole,
    // it waited for every store before it, the record's entry included.)
    bool captureClut(std::uint16_t clutAttribute, const DeviceProbe& probe, std::uint32_t& clut);
    void stampOrigin(present::DrawPrimitive& primitive, std::uint32_t site) const;
    void appendPrimitive(present::DrawPrimitive& primitive, std::uint32_t site);
    void settle(const DeviceProbe& probe);
    void verify(const DeviceProbe& probe);
    // The kit's framing parted from the tap's.
    [[gnu::noinline, gnu::cold]] void dropForFraming(const DeviceProbe& probe);
    void compareDrawState(const DeviceProbe& probe);
    [[gnu::noinline, gnu::cold]] void dropForRegisters(const DeviceProbe& probe);
    void desynchronise();
    void resynchronise(const DeviceProbe& probe);
    void dropCommand();
    // The vertex's position word's place, when it has one; returns its site.
    std::uint32_t placeVertex(present::RecordVertex& vertex, std::uint32_t positionWord) const;
    void stamp(present::DrawPrimitive& primitive) const;
    present::DrawPrimitive* lastPrimitive();

    std::uint64_t nextNumber_ = 2;
    present::FrameRecord record_;
    bool synced_ = true;
    Phase phase_ = Phase::command;
    std::vector<std::uint32_t> words_;
    std::array<std::optional<GtePlace>, kPlacedWords> places_{};
    std::array<std::uint32_t, kPlacedWords> sites_{};
    std::uint32_t expected_ = 0;
    CommandOrigin origin_;
    std::optional<present::OtSlot> slot_;
    bool completed_ = false;
    std::uint32_t quadWord_ = 0;
    present::RecordVertex lastPoint_{};
    std::uint32_t segmentSite_ = 0;
    std::uint32_t lastPointSite_ = 0;
    std::uint32_t polyLineWord_ = 0;
    CommandOrigin polyLineOrigin_;
    present::VramUpload upload_{};
    std::uint32_t remaining_ = 0;
    std::vector<std::uint16_t> uploadPixels_;
    TextureFeedback feedback_;
    // Feedback uploads whose pixels the kit has still to hand over: the
    // capture's number and the pixels' place in the upload pool.
    struct PendingCapture {
        std::uint32_t number = 0;
        std::uint32_t offset = 0;
        std::uint32_t pixels = 0;
    };
    std::vector<PendingCapture> captures_;
    ProbeVram captureVram_;
    Gp0DrawState state_;
    std::uint32_t lastCommand_ = 0;
    // The probe's register revision the model last matched, and whether the
    // model changed since: the check compares only when either moved.
    std::uint64_t matchedRevision_ = 0;
    bool modelMoved_ = true;
    // The model took the device's registers, whose texture page the
    // feedback has not followed yet.
    bool pageUnfollowed_ = false;
    std::uint32_t clutKey_ = kNoClutKey;
    std::int32_t clutIndex_ = -1;
};

}  // namespace psx::gpu
