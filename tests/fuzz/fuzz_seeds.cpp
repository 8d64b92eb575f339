// Writes the seed corpus of every fuzz target: small valid inputs of each
// reader, one directory per target under the output directory. A disc
// image seed is made by the disc writer whose path is the second argument.
//
//   fuzz_seeds <output directory> <mkdisc>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu/ResumableGuestCall.h"
#include "hle/psx_exe_builder.h"
#include "kit/gpu/gpu.h"
#include "kit/gte/gte.h"
#include "kit/mdec/mdec.h"
#include "kit/spu/spu.h"
#include "psx/cd/iso_directory.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/input/PadRecording.h"
#include "psx/platform/BlobWriter.h"
#include "psx/platform/Memcard.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/state/MachineState.h"
#include "psx/state/StateFile.h"
#include "psx/state/state_format.h"
#include "support/null_runtime.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Creates the target's directory and any parents before writing, so a seed can go to a directory
// that does not exist yet. The temporary stream closes the file at the end of the statement.
void writeSeed(const fs::path& directory, const std::string& name, const Bytes& bytes) {
    fs::create_directories(directory);
    std::ofstream(directory / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the value little-endian into bytes at..at+3 and big-endian into at+4..at+7, the
// both-byte-order form ISO 9660 uses. For example, 22 becomes 16 00 00 00 00 00 00 16. The record
// must hold at least at+8 bytes.
void putBothEndian32(Bytes& record, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        record[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        record[at + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// One ISO 9660 directory record.
Bytes isoRecord(std::string_view name, std::uint32_t lba, std::uint32_t size, bool directory) {
    // Bytes before the name. A pad byte is added when the name's length is even, so the record
    // length stays even: "SYSTEM.CNF;1" (12) gives 33+12+1 = 46.
    constexpr std::size_t kFixedBytes = 33;
    Bytes record(kFixedBytes + name.size() + (name.size() % 2 == 0 ? 1 : 0), 0);
    // Byte 0 holds the record's own length, 2 and 10 hold the extent's LBA and data length, 25
    // holds the flags (2 marks a directory), and 32 holds the name length.
    record[0] = static_cast<std::uint8_t>(record.size());
    putBothEndian32(record, 2, lba);
    putBothEndian32(record, 10, size);
    record[25] = directory ? 2 : 0;
    record[32] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), record.begin() + kFixedBytes);
    return record;
}

// Calls the device's state action with both flags 0 (the kit_state target passes 1 to load),
// copies the buffer it filled, then frees that buffer with std::free. The device must already be
// bound.
Bytes kitState(int (*action)(KitStateStream*, int, int)) {
    KitStateStream stream{};
    action(&stream, 0, 0);
    Bytes state(stream.data, stream.data + stream.length);
    std::free(stream.data);
    return state;
}

void httpSeeds(const fs::path& out) {
    // The first byte picks the receive size as 1 + byte % 64: 0x10 gives 17-byte pieces and, in
    // the next seed, 0x03 gives 4-byte pieces. The POST's Content-Length of 13 matches
    // "a+b=%41&flag=".
    writeSeed(out, "get", bytesOf("\x10GET /command?x=1 HTTP/1.1\r\nHost: 127.0.0.1:5959\r\n\r\n"));
    writeSeed(out, "post",
              bytesOf("\x03POST /command HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 13\r\n\r\na+b=%41&flag="));
}

void isoSeeds(const fs::path& out) {
    // Names "\0" and "\1" are the ISO 9660 current and parent directory entries, followed by a
    // file and a subdirectory. Resizing zero-fills the rest of the sector.
    Bytes sector = joined({isoRecord(std::string_view("\0", 1), 22, 2048, true),
                           isoRecord(std::string_view("\1", 1), 22, 2048, true),
                           isoRecord("SYSTEM.CNF;1", 23, 68, false), isoRecord("DATA", 24, 2048, true)});
    sector.resize(psx::cd::kIsoSectorBytes, 0);
    // The leading 12 is the name length the target takes from its first byte (12 % 32 = 12),
    // followed by the wanted name and then the sector.
    writeSeed(out, "root", joined({{12}, bytesOf("SYSTEM.CNF;1"), sector}));
}

void cardSeeds(const fs::path& out) {
    Bytes blank(psx::platform::card::kImageBytes, 0);
    const auto directory = Memcard::formattedDirectory();
    std::copy(directory.begin(), directory.end(), blank.begin());
    writeSeed(out, "blank", blank);
}

void printfSeeds(const fs::path& out) {
    const std::uint32_t format = 0x80020000;
    // Eight little-endian words whose low bytes are 1..8. Word 2 (bytes 8..11) is then overwritten
    // with the address 0x80020000, stored as 00 00 02 80, and the format text follows the words.
    Bytes arguments(32, 0);
    for (std::size_t i = 0; i < 8; ++i) {
        arguments[4 * i] = static_cast<std::uint8_t>(i + 1);
    }
    arguments[8] = format & 0xFF;
    arguments[9] = format >> 8 & 0xFF;
    arguments[10] = format >> 16 & 0xFF;
    arguments[11] = format >> 24 & 0xFF;
    writeSeed(out, "conversions", joined({arguments, bytesOf("n=%d|%5.3x|%s|%c|%-4o|%+i|%%")}));
}

void blobSeeds(const fs::path& out) {
    psx::platform::BlobWriter call;
    psx::cpu::ResumableGuestCall().save(call);
    // The leading byte selects the blob kind in the target: 0 for the guest call, 1 for the SPU
    // field.
    writeSeed(out, "guest_call", joined({{0}, call.take()}));
    psx::platform::BlobWriter field;
    testsupport::makeGame()->spuDevice.saveField(field);
    writeSeed(out, "spu_field", joined({{1}, field.take()}));
}

// Each machine section of a fresh machine's state, behind its index in the
// file's order.
void stateSeeds(const fs::path& out) {
    const auto game = testsupport::makeGame();
    std::string error;
    // Captures a whole fresh machine and reopens it as a state file so its sections can be taken
    // out by name. If either step fails, both error strings are printed and no state seed is
    // written, but main's exit status is unchanged.
    std::optional<Bytes> file = psx::state::MachineState(game->stateParts).capture(error);
    psx::state::StateFile::OpenError openError;
    const std::optional<psx::state::StateFile> opened =
        file ? psx::state::StateFile::open(std::move(*file), openError) : std::nullopt;
    if (!opened) {
        std::fprintf(stderr, "fuzz_seeds: no state to seed from: %s%s\n", error.c_str(), openError.c_str());
        return;
    }
    for (std::size_t i = 0; i < psx::state::section::kRequired.size(); ++i) {
        const std::string name(psx::state::section::kRequired[i]);
        if (const auto payload = opened->section(name)) {
            // The first byte is the section's position in kRequired, so seed i names the i-th
            // required section.
            writeSeed(out, name, joined({{static_cast<std::uint8_t>(i)}, Bytes(payload->begin(), payload->end())}));
        }
    }
}

void padSeeds(const fs::path& out) {
    psx::input::PadRecording recording;
    // Four segments of 7; the third clears bit 6 (0xFFBF), so the masks are not all the same.
    for (std::uint16_t mask : {0xFFFF, 0xFFFF, 0xFFBF, 0xFFFF}) {
        recording.append({7, mask});
    }
    writeSeed(out, "four_frames", recording.encode());
}

// Bits most significant first in little-endian 16-bit words.
Bytes bitWords(const std::vector<std::pair<std::uint32_t, unsigned>>& fields) {
    // Pushes each field's low `count` bits, most significant first, then zero-pads to a multiple
    // of 16. Each group of 16 is packed with its first bit highest and stored low byte first. For
    // example, {0b110,3},{0b10,2} gives bits 11010 plus eleven zeros, so word 0xD000 and bytes 00
    // D0.
    std::vector<bool> bits;
    for (const auto& [value, count] : fields) {
        for (unsigned i = count; i-- > 0;) {
            bits.push_back(((value >> i) & 1) != 0);
        }
    }
    bits.resize((bits.size() + 15) / 16 * 16, false);
    Bytes bytes;
    for (std::size_t i = 0; i < bits.size(); i += 16) {
        std::uint16_t word = 0;
        for (unsigned b = 0; b < 16; ++b) {
            word = static_cast<std::uint16_t>(word << 1 | (bits[i + b] ? 1 : 0));
        }
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

// A 16x16 picture: one macroblock of six blocks, each a DC code and an AC
// code, behind the frame header (quantiser scale 1, version 2).
void movieSeeds(const fs::path& out) {
    std::vector<std::pair<std::uint32_t, unsigned>> fields;
    for (int block = 0; block < 6; ++block) {
        // Per block: a 10-bit DC value (100, 140, … 300), then the 3-bit and 2-bit codes. Six
        // blocks make 90 bits, padded to 96 bits, which is 12 bytes.
        fields.insert(fields.end(), {{static_cast<std::uint32_t>(40 * block + 100), 10}, {0b110, 3}, {0b10, 2}});
    }
    // Width and height 16 as little-endian halfwords for the target's first four bytes, then the
    // header halfwords, ending in 1 and 2.
    writeSeed(out, "macroblock", joined({{16, 0, 16, 0}, {0, 0, 0, 0, 1, 0, 2, 0}, bitWords(fields)}));
}

void debugSeeds(const fs::path& out) {
    // Includes verbs that write files, which the target confines to its sandbox. "call" is absent
    // because the target returns early on it.
    const char* const lines[] = {"help",
                                 "regs",
                                 "r 80010000 16",
                                 "w32 80010000 12345678",
                                 "cvar ORVANTA_WATCHDOG",
                                 "frame",
                                 "disp",
                                 "otattr packets",
                                 "step 2",
                                 "state save s.bin",
                                 "cvar ORVANTA_RAMDUMP /tmp/ram.bin",
                                 "cvar ORVANTA_OWNERS_DIR",
                                 "debug pad, boot,all",
                                 "debug"};
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        writeSeed(out, "line" + std::to_string(i), bytesOf(lines[i]));
    }
}

// A drawing frame as five-byte steps: draw registers, a triangle, a fill,
// an upload, a read-back read out, a mirrored reset, then a seal.
void gpuStreamSeeds(const fs::path& out) {
    Bytes steps;
    // Each step is a kind byte and a little-endian word, five bytes, matching what the gpu_stream
    // target reads.
    const auto step = [&steps](std::uint8_t kind, std::uint32_t word) {
        steps.push_back(kind);
        for (int i = 0; i < 4; ++i) {
            steps.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    };
    for (std::uint32_t word :
         {0xE1000000u, 0xE3000000u, 0xE4000000u | 239 << 10 | 319, 0xE5000000u, 0x20FF8040u, 0x00100010u, 0x00100080u,
          0x00800010u, 0x02203040u, 0x00200020u, 0x00100010u, 0xA0000000u, 0x00300030u, 0x00010002u, 0x7FFF001Fu,
          0xC0000000u, 0x00300030u, 0x00010002u}) {
        step(0, word);
    }
    // Kind 2 reads GPUREAD, kind 3 advances the clock by 2000 and reads GPUSTAT, kind 1 sends GP1
    // 0x80 (a mirror of reset 0x00), and kind 4 seals.
    step(2, 0);
    step(3, 2000);
    step(1, 0x80000000);
    step(4, 0);
    writeSeed(out, "frame", steps);
}

// Each GPU piece of a state from a device that drew a little, behind its
// selector and a table head.
void gpuLoadSeeds(const fs::path& out) {
    const auto game = testsupport::makeGame();
    psx::gpu::GpuDevice device;
    for (std::uint32_t word : {0xE1000000u, 0x20FF8040u, 0x00100010u, 0x00100080u, 0x00800010u}) {
        device.gp0(word, {});
    }
    // Read by the target as little-endian 0x000F0000.
    const Bytes head = {0x00, 0x00, 0x0F, 0x00};
    psx::present::FrameRecord record;
    device.sealRecord(record);
    psx::platform::BlobWriter recordBytes;
    record.save(recordBytes);
    // The selectors 0, 1, 3 and 4 match the target's frame record, host packets, tap and kit
    // cases. Selectors 2 and 5 get no seed.
    writeSeed(out, "record", joined({{0}, head, recordBytes.take()}));
    psx::gpu::HostPackets packets;
    const std::uint32_t words[] = {0x20FF8040, 0x00100010, 0x00100080, 0x00800010};
    // The game is made here only to give insertBefore a Core.
    packets.insertBefore(game->core, 0x800F0000, 0x80012340, words);
    psx::platform::BlobWriter packetBytes;
    packets.save(packetBytes);
    writeSeed(out, "host_packets", joined({{1}, head, packetBytes.take()}));
    psx::platform::BlobWriter tapBytes;
    device.tap().save(tapBytes);
    writeSeed(out, "tap", joined({{3}, head, tapBytes.take()}));
    writeSeed(out, "kit", joined({{4}, head, device.saveState()}));
}

bool discSeeds(const fs::path& out, const std::string& mkdisc) {
    const fs::path source = out / "source";
    fs::create_directories(source);
    // The disc's only file, naming the boot executable.
    std::ofstream(source / "SYSTEM.CNF") << "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    fs::create_directories(out / "chd_open");
    // A hundred frames: chdman compresses that many soundly, so the seed
    // carries a compressed hunk map and the codecs' streams for the fuzzer
    // to damage (a disc of a few dozen frames may come out uncompressed).
    const testsupport::ToolRun run = testsupport::runProgram(
        {mkdisc, "--data-frames", "100", source.string(), (out / "chd_open" / "small.chd").string()});
    // The source directory is removed whether or not the writer succeeded. A non-zero status makes
    // this return false, and main then exits 1.
    fs::remove_all(source);
    if (run.status != 0) {
        std::fprintf(stderr, "fuzz_seeds: the disc writer failed: %s\n", run.output.c_str());
    }
    return run.status == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exits 2 on a wrong argument count. Past this point, only the disc writer's failure changes
    // the exit status.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <output directory> <mkdisc>\n");
        return 2;
    }
    const fs::path out = argv[1];
    httpSeeds(out / "http_request");
    writeSeed(out / "exe", "small", hletest::makeExe({}));
    isoSeeds(out / "iso_record");
    cardSeeds(out / "card");
    printfSeeds(out / "printf");
    {
        // Each kit device is bound before its state action runs. The leading bytes 0–3 select GTE,
        // SPU, MDEC and GPU as the kit_state target reads data[0] & 3. Bit 2 is clear, so the
        // target does a full load rather than data only.
        SPU_State* spu = SPU_NewState();
        SPU_BindState(spu);
        writeSeed(out / "kit_state", "spu", joined({{1}, kitState(&SPU_StateAction)}));
        SPU_FreeState(spu);
        GTE_State* gte = GTE_NewState();
        GTE_BindState(gte);
        writeSeed(out / "kit_state", "gte", joined({{0}, kitState(&GTE_StateAction)}));
        GTE_FreeState(gte);
        MDEC_State* mdec = MDEC_NewState();
        MDEC_BindState(mdec);
        MDEC_Power();
        writeSeed(out / "kit_state", "mdec", joined({{2}, kitState(&MDEC_StateAction)}));
        MDEC_BindState(nullptr);
        MDEC_FreeState(mdec);
        GPU_Init(0, 0, 239, 0);
        GPU_Power();
        writeSeed(out / "kit_state", "gpu", joined({{3}, kitState(&GPU_StateAction)}));
        GPU_Destroy();
    }
    blobSeeds(out / "blob_sections");
    stateSeeds(out / "state_sections");
    padSeeds(out / "pad_recording");
    movieSeeds(out / "movie_frame");
    debugSeeds(out / "debug_commands");
    gpuStreamSeeds(out / "gpu_stream");
    gpuLoadSeeds(out / "gpu_loads");
    return discSeeds(out, argv[2]) ? 0 : 1;
}
