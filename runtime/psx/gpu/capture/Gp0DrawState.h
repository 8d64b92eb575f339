#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psx/gpu/capture/DeviceProbe.h"
#include "psx/gpu/capture/GtePlace.h"
#include "psx/present/record/FrameRecord.h"

namespace psx::gpu {

// The system's own model of the GPU's draw registers. The record tap keeps
// one beside the kit and checks the two agree after every word; captured
// packets are decoded against one without any device.
struct Gp0DrawState : Gp0DrawRegisters {
    Gp0DrawState() = default;
    explicit Gp0DrawState(const Gp0DrawRegisters& registers) : Gp0DrawRegisters(registers) {}
    // The flags a record does not keep start false; the displayed field's
    // parity is taken from the record's undrawn rows.
    explicit Gp0DrawState(const present::RecordDrawState& state);

    // Applies one command's words: E1-E6, and a textured polygon's page.
    // It and the three setters below return whether a register's value
    // changed, so a follower of the model can tell a repeated write.
    bool execute(std::span<const std::uint32_t> words);
    bool setTexPage(std::uint16_t attribute);
    bool setControl(bool textureDisableAllowed, std::int32_t skip);
    bool updateSkipParity();
    void softReset();

    void offset(present::RecordVertex& vertex) const;
    // The record's draw state into the primitive, its vertices moved by the
    // draw offset (a sprite's wrapped to 11 bits) and a sprite's flips.
    void apply(present::DrawPrimitive& primitive) const;
    present::RecordDrawState recordState() const;

private:
    bool applyTexPage(std::uint16_t attribute);
    void writeRecordState(present::RecordDrawState& state) const;
};

// The registers as register-check messages print them.
std::string describe(const Gp0DrawRegisters& registers);

// One guest packet captured from a packet chain: its words are
// words[first, first + count).
struct CapturedPacket {
    std::uint32_t nodeAddress = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t placingSite = 0;
};

// Decodes captured packets into record entries against a draw state that
// starts at `start`; false at the first packet that does not decode (an
// upload, a read-back, a cut command), keeping the entries made before it.
bool decodePackets(std::span<const std::uint32_t> words, std::span<const std::optional<GtePlace>> places,
                   std::span<const CapturedPacket> packets, const present::RecordDrawState& start,
                   std::vector<present::RecordEntry>& out);

}  // namespace psx::gpu
