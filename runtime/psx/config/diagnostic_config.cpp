/*
 * Declares the run-only diagnostic knobs and hands all of them to one Registration. It also
 * provides accessors that read a knob's current value on every call and turn its text into
 * records: frame lists, hex pad masks, address ranges and poke entries. Text that does not parse
 * is logged on the configuration channel and yields an empty or absent result rather than a
 * partial one. Nothing is cached, so each caller sees the value the knob holds at the time of its
 * call.
 */
#include "psx/config/diagnostic_config.h"

#include "keplin/log.h"
#include "psx/config/Registration.h"
#include "psx/config/log_channels.h"

namespace psx::config {

namespace {

using keplin::cvar::Var;

// Text such as a low and high guest address; store_watch parses it as a hexadecimal pair separated
// by a comma.
Var<std::string> cv_store_watch("ORVANTA_CW", "", kRunOnly);
Var<long> cv_store_watch_limit("ORVANTA_CW_MAX", 64, kRunOnly);
Var<bool> cv_store_watch_registers("ORVANTA_CW_GPR", false, kRunOnly);
Var<bool> cv_store_watch_backtrace("ORVANTA_CW_BT", false, kRunOnly);
Var<std::string> cv_snapshot_at("ORVANTA_SNAP_AT", "", kRunOnly);
Var<long> cv_snapshot_every("ORVANTA_SNAP_EVERY", 0, kRunOnly);
Var<long> cv_snapshot_max("ORVANTA_SNAP_MAX", 8, kRunOnly);
Var<long> cv_present_dump_first_fence("ORVANTA_FPS60_DUMP_FROM", 0, kRunOnly);
Var<std::string> cv_present_shot_frames("ORVANTA_PRESENT_SHOT_AT", "", kRunOnly);
Var<std::string> cv_gpu_dump_dir("ORVANTA_GPU_DUMP", "", kRunOnlyPath);
Var<std::string> cv_gpu_shot_frames("ORVANTA_SHOT_AT", "", kRunOnly);
// The default of -1 reaches callers unchanged through gpu_scene_dump_frame.
Var<long> cv_gpu_scene_dump_frame("ORVANTA_SCENEDUMP", -1, kRunOnly);
Var<bool> cv_gpu_validation("ORVANTA_GPU_DEBUG", false, kRunOnly);
Var<std::string> cv_present_sink("ORVANTA_PRESENT_SINK", "", kRunOnly);
Var<std::string> cv_movie_fps("ORVANTA_FMV_FPS", "", kRunOnly);
Var<long> cv_movie_max_frames("ORVANTA_FMV_MAXFRAMES", 0, kRunOnly);
Var<bool> cv_movie_dc_only("ORVANTA_FMV_DCONLY", false, kRunOnly);
Var<bool> cv_movie_dump_codes("ORVANTA_FMV_DUMPCODES", false, kRunOnly);
Var<std::string> cv_wav_capture_path("ORVANTA_WAV", "", kRunOnlyPath);
Var<std::string> cv_spu_write_backtrace("ORVANTA_SPUBT", "", kRunOnly);
Var<std::string> cv_guest_poke("ORVANTA_GUEST_POKE", "", kRunOnly);
Var<std::string> cv_forced_buttons("ORVANTA_FORCE_BUTTONS", "", kRunOnly);
Var<std::string> cv_forced_hold("ORVANTA_FORCE_HOLD", "", kRunOnly);
Var<long> cv_forced_hold_at("ORVANTA_FORCE_HOLD_AT", 0, kRunOnly);
// The default of -1 passes unclamped into ForcedInput::stopAt, unlike the hold frame, which is
// clamped at zero.
Var<long> cv_forced_stop_at("ORVANTA_FORCE_STOP_AT", -1, kRunOnly);
Var<std::string> cv_pad_shot_frames("ORVANTA_PAD_SHOT_AT", "", kRunOnly);
Var<std::string> cv_pad_dump_frames("ORVANTA_PAD_DUMP_AT", "", kRunOnly);
Var<bool> cv_no_host_pads("ORVANTA_PAD_NOPAD", false, kRunOnly);
Var<bool> cv_memory_census("ORVANTA_MEMCENSUS", false, kRunOnly);
Var<std::string> cv_memory_census_path("ORVANTA_MEMCENSUS_OUT", "", kRunOnlyPath);

// Lists all thirty knobs declared above, so the single Registration object built while this file's
// statics initialise covers every one of them.
const Registration kRegistration{
    cv_store_watch,
    cv_store_watch_limit,
    cv_store_watch_registers,
    cv_store_watch_backtrace,
    cv_snapshot_at,
    cv_snapshot_every,
    cv_snapshot_max,
    cv_present_dump_first_fence,
    cv_present_shot_frames,
    cv_gpu_dump_dir,
    cv_gpu_shot_frames,
    cv_gpu_scene_dump_frame,
    cv_gpu_validation,
    cv_present_sink,
    cv_movie_fps,
    cv_movie_max_frames,
    cv_movie_dc_only,
    cv_movie_dump_codes,
    cv_wav_capture_path,
    cv_spu_write_backtrace,
    cv_guest_poke,
    cv_forced_buttons,
    cv_forced_hold,
    cv_forced_hold_at,
    cv_forced_stop_at,
    cv_pad_shot_frames,
    cv_pad_dump_frames,
    cv_no_host_pads,
    cv_memory_census,
    cv_memory_census_path,
};

// Counts and frame numbers kept in 32 bits: a positive value keeps its low
// 32 bits, anything else is 0.
std::int32_t positiveOrZero(long value) { return value > 0 ? static_cast<std::int32_t>(value) : 0; }

// Shared by every frame-schedule knob. On text the list parser rejects, it logs the knob's name
// and text and returns an empty vector, so the caller schedules nothing rather than part of the
// list.
std::vector<std::uint32_t> frameList(const Var<std::string>& knob) {
    if (auto frames = parseUnsignedList(knob.value(), 0)) {
        // Moves the parsed vector out of the optional instead of copying it.
        return *std::move(frames);
    }
    keplin::error(channel::kConfig, "{}='{}' is not a list of frame numbers; nothing is scheduled", knob.name(),
                  knob.value());
    return {};
}

// An empty knob means no mask and is not reported. Otherwise the text is read as hexadecimal and
// must fit 16 bits: "8000" gives 0x8000, while "10000" parses to 65536, exceeds 0xFFFF, and is
// logged and ignored.
std::optional<std::uint16_t> padMask(const Var<std::string>& knob) {
    const std::string& text = knob.value();
    if (text.empty()) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> mask = parseUnsigned(text, 16);
    if (!mask || *mask > 0xFFFF) {
        keplin::error(channel::kConfig, "{}='{}' is not a hex pad mask; ignored", knob.name(), text);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*mask);
}

// The colon-separated fields of one entry, empty ones included.
std::vector<std::string_view> pokeFields(std::string_view entry) {
    // Splits on every colon and keeps empty fields. "80010000:FF:2" gives three fields, "a::"
    // gives "a" followed by two empty fields, and text with no colon gives a single field.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t colon = entry.find(':'); colon != std::string_view::npos; colon = entry.find(':', start)) {
        fields.push_back(entry.substr(start, colon - start));
        start = colon + 1;
    }
    // The text after the last colon, or the whole entry when there is no colon, is always pushed,
    // so the result is never empty.
    fields.push_back(entry.substr(start));
    return fields;
}

// Accepts only two or three fields. The address and value are hexadecimal; the optional size is
// decimal, defaults to 1 and must be 1, 2 or 4. "1F800000:1234:2" becomes address 0x1F800000,
// value 0x1234, size 2, while a size of "3" or a fourth field makes the whole entry absent.
std::optional<GuestPoke> parsePoke(std::string_view entry) {
    const std::vector<std::string_view> fields = pokeFields(entry);
    if (fields.size() < 2 || fields.size() > 3) {
        return std::nullopt;
    }
    const auto address = parseUnsigned(fields[0], 16);
    const auto value = parseUnsigned(fields[1], 16);
    const auto size = fields.size() == 3 ? parseUnsigned(fields[2], 10) : std::optional<std::uint32_t>(1);
    if (!address || !value || !size || (*size != 1 && *size != 2 && *size != 4)) {
        return std::nullopt;
    }
    return GuestPoke{*address, *value, *size};
}

}  // namespace

// The spec is kept as written even when it does not parse, in which case range is absent. A zero
// or negative hit limit becomes a maxHits of 0.
StoreWatchConfig store_watch() {
    return {.spec = cv_store_watch.value(),
            .range = parsePair(cv_store_watch.value(), {.separator = ',', .base = 16}),
            .maxHits = positiveOrZero(cv_store_watch_limit.value()),
            .registers = cv_store_watch_registers.value(),
            .backtrace = cv_store_watch_backtrace.value()};
}

// Each call re-parses the frame list, so a bad list is reported each time the schedule is read. A
// zero or negative interval or cap becomes 0.
SnapshotSchedule snapshot_schedule() {
    return {.frames = frameList(cv_snapshot_at),
            .every = positiveOrZero(cv_snapshot_every.value()),
            .max = positiveOrZero(cv_snapshot_max.value())};
}

// These accessors return the knob's value unchanged. Long values widen to 64 bits without
// clamping, so negative settings reach the caller as written.
std::int64_t present_dump_first_fence() { return cv_present_dump_first_fence.value(); }
std::vector<std::uint32_t> present_shot_frames() { return frameList(cv_present_shot_frames); }
std::string gpu_dump_dir() { return cv_gpu_dump_dir.value(); }
std::vector<std::uint32_t> gpu_shot_frames() { return frameList(cv_gpu_shot_frames); }
std::int64_t gpu_scene_dump_frame() { return cv_gpu_scene_dump_frame.value(); }
bool gpu_validation() { return cv_gpu_validation.value(); }
std::string present_sink() { return cv_present_sink.value(); }
std::string movie_fps() { return cv_movie_fps.value(); }
std::int64_t movie_max_frames() { return cv_movie_max_frames.value(); }
bool movie_dc_only() { return cv_movie_dc_only.value(); }
bool movie_dump_codes() { return cv_movie_dump_codes.value(); }
std::string wav_capture_path() { return cv_wav_capture_path.value(); }

// An unset knob is absent and silent. Text that is not hexadecimal is logged, and the empty
// optional from the parser is returned as is.
std::optional<std::uint32_t> spu_write_backtrace() {
    const std::string& text = cv_spu_write_backtrace.value();
    if (text.empty()) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> offset = parseUnsigned(text, 16);
    if (!offset) {
        keplin::error("config", "ORVANTA_SPUBT={} is not a hex SPU register offset; ignored", text);
    }
    return offset;
}

// All or nothing: one bad entry makes the whole result absent, so no subset of the pokes is
// applied. For example, "80010000:1,80010004:FF:4" gives two pokes, a byte and a word.
std::optional<std::vector<GuestPoke>> guest_poke() {
    std::vector<GuestPoke> pokes;
    for (const std::string_view entry : splitList(cv_guest_poke.value(), ",")) {
        const std::optional<GuestPoke> poke = parsePoke(entry);
        if (!poke) {
            return std::nullopt;
        }
        pokes.push_back(*poke);
    }
    return pokes;
}

// The unparsed text, still available when guest_poke rejects it.
std::string guest_poke_text() { return cv_guest_poke.value(); }

// Both masks go through padMask, so an unset or bad mask is absent. The hold start is clamped to
// at least 0, while the stop frame is passed through unclamped.
ForcedInput forced_input() {
    return {.buttons = padMask(cv_forced_buttons),
            .hold = padMask(cv_forced_hold),
            .holdFrom = positiveOrZero(cv_forced_hold_at.value()),
            .stopAt = cv_forced_stop_at.value()};
}

std::vector<std::uint32_t> pad_shot_frames() { return frameList(cv_pad_shot_frames); }
std::vector<std::uint32_t> pad_dump_frames() { return frameList(cv_pad_dump_frames); }
bool no_host_pads() { return cv_no_host_pads.value(); }
bool memory_census() { return cv_memory_census.value(); }
std::string memory_census_path() { return cv_memory_census_path.value(); }

}  // namespace psx::config
