#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "psx/config/number_text.h"

// The developer-facing diagnostic knobs (all run-only). Accessors that parse
// text return small records and report bad text themselves.
namespace psx::config {

struct StoreWatchConfig {
    std::string spec;                 // ORVANTA_CW as written
    std::optional<NumberPair> range;  // low and high guest address, when the spec parses
    std::int32_t maxHits = 0;
    bool registers = false;
    bool backtrace = false;
};

struct SnapshotSchedule {
    std::vector<std::uint32_t> frames;
    std::int32_t every = 0;
    std::int32_t max = 0;
};

struct ForcedInput {
    std::optional<std::uint16_t> buttons;
    std::optional<std::uint16_t> hold;
    std::int32_t holdFrom = 0;
    std::int64_t stopAt = -1;
};

struct GuestPoke {
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint32_t size = 1;  // bytes: 1, 2 or 4
};

StoreWatchConfig store_watch();
SnapshotSchedule snapshot_schedule();
std::int64_t present_dump_first_fence();
std::vector<std::uint32_t> present_shot_frames();
std::string gpu_dump_dir();
std::vector<std::uint32_t> gpu_shot_frames();
std::int64_t gpu_scene_dump_frame();
bool gpu_validation();
std::string present_sink();
std::string movie_fps();
std::int64_t movie_max_frames();
bool movie_dc_only();
bool movie_dump_codes();
std::string wav_capture_path();
// An SPU register offset in hexadecimal; absent when unset or bad.
std::optional<std::uint32_t> spu_write_backtrace();
// address:value[:size] entries separated by commas; absent when any is bad.
std::optional<std::vector<GuestPoke>> guest_poke();
std::string guest_poke_text();
ForcedInput forced_input();
std::vector<std::uint32_t> pad_shot_frames();
std::vector<std::uint32_t> pad_dump_frames();
bool no_host_pads();
bool memory_census();
std::string memory_census_path();

}  // namespace psx::config
