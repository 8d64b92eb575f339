#pragma once

// A machine with no title code for the save-state tests: its memory card in
// a directory of its own, and a runtime that can hand out a native-state
// port and an in-between source, both of which note what the restore asks
// of them. Files are rebuilt section by section to make the faults the
// tests offer.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "keplin/content.h"
#include "psx/game/Game.h"
#include "psx/present/replay/InBetweenSource.h"
#include "psx/state/MachineState.h"
#include "psx/state/NativeStatePort.h"
#include "psx/state/StateFile.h"
#include "psx/state/StateImage.h"
#include "support/files.h"
#include "support/null_runtime.h"

namespace statetest {

using Bytes = std::vector<std::uint8_t>;

// A port whose payload is one word; it refuses on request.
struct ProbePort final : psx::state::NativeStatePort {
    const char* sectionName() const override { return "probe"; }
    std::uint32_t version() const override { return 1; }
    bool save(psx::platform::BlobWriter& writer, std::string& error) const override {
        if (refuseSave) {
            error = "the probe is mid-frame";
            return false;
        }
        writer.u32(word);
        return true;
    }
    bool load(psx::platform::BlobReader& reader, std::string& error) override {
        const std::uint32_t loaded = reader.u32();
        if (refuseLoad || !reader.ok()) {
            error = "the probe cannot take it";
            return false;
        }
        word = loaded;
        return true;
    }
    void restored(Core&) override { ++restoredCalls; }

    std::uint32_t word = 0x600DF00D;
    bool refuseSave = false;
    bool refuseLoad = false;
    int restoredCalls = 0;
};

struct ForgettingSource final : psx::present::InBetweenSource {
    void sealed(Core&, std::uint64_t, bool) override {}
    bool replays(std::uint64_t) const override { return false; }
    bool covers(const Interval&) const override { return false; }
    const psx::present::FrameRecord* at(const psx::present::FrameRecord&, const psx::present::FrameRecord&, int,
                                        std::span<const std::uint16_t>) override {
        return nullptr;
    }
    void forget() override { ++forgets; }
    int forgets = 0;
};

struct StateRuntime final : testsupport::NullRuntime {
    psx::state::NativeStatePort* nativeState(Core&) const override { return withPort ? &port : nullptr; }
    psx::present::InBetweenSource* replayFrame(Core&) override { return &source; }

    bool withPort = false;
    mutable ProbePort port;
    ForgettingSource source;
};

struct StateMachine {
    Core& core() { return game->core; }

    Bytes capture() {
        std::string error;
        std::optional<Bytes> bytes = psx::state::MachineState(game->stateParts).capture(error);
        EXPECT_TRUE(bytes) << error;
        return bytes.value_or(Bytes{});
    }
    // The restore's refusal; empty when it loaded.
    std::string restore(const Bytes& file) {
        std::string error;
        const bool loaded = psx::state::MachineState(game->stateParts).restore(file, error).has_value();
        EXPECT_EQ(loaded, error.empty());
        return error;
    }
    std::string ramHash() { return keplin::content::sha256_hex(keplin::content::sha256(core().ram)); }
    Bytes cardFile() { return testsupport::readBytes(cardPath); }

    testsupport::ScratchDirectory directory{"orvanta-state"};
    std::filesystem::path cardPath = directory / "card.mcr";
    knobtesting::RuntimeValue cardKnob{"ORVANTA_CARD", cardPath.string()};
    StateRuntime runtime;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
};

// One section's payload of a state file.
inline Bytes sectionOf(const Bytes& file, std::string_view name) {
    psx::state::StateFile::OpenError error;
    const std::optional<psx::state::StateFile> opened = psx::state::StateFile::open(file, error);
    EXPECT_TRUE(opened) << error;
    const auto payload = opened ? opened->section(name) : std::nullopt;
    EXPECT_TRUE(payload) << name;
    return payload ? Bytes(payload->begin(), payload->end()) : Bytes{};
}

// The file again with each section passed through `edit`, which may change
// the payload or drop the section by returning false.
inline Bytes rebuilt(const Bytes& file, const std::function<bool(const std::string&, Bytes&)>& edit) {
    psx::state::StateFile::OpenError error;
    const std::optional<psx::state::StateFile> opened = psx::state::StateFile::open(file, error);
    EXPECT_TRUE(opened) << error;
    psx::state::StateImage image;
    for (const std::string& name : opened->names()) {
        Bytes payload(opened->section(name)->begin(), opened->section(name)->end());
        if (edit(name, payload)) {
            EXPECT_TRUE(image.add(name, payload));
        }
    }
    return image.bytes();
}

inline Bytes withSection(const Bytes& file, std::string_view section, const std::function<void(Bytes&)>& edit) {
    return rebuilt(file, [&](const std::string& name, Bytes& payload) {
        if (name == section) {
            edit(payload);
        }
        return true;
    });
}

inline void putU32(Bytes& payload, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        payload.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace statetest
