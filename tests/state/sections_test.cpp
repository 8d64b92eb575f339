// The section readers: the texts of their refusals, the bounds they set on
// what a file may carry, and the rules some of them follow when they store.
// Every refusal here also shows the undo: the machine is as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "cpu/ImageCatalog.h"
#include "kit/mdec/mdec.h"
#include "kit/spu/spu.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/render/CanvasWindows.h"
#include "psx/state/KitDeviceState.h"
#include "psx/state/cdc_section.h"
#include "state_machine.h"

namespace {

using statetest::Bytes;
using statetest::putU32;
using statetest::StateMachine;

// Fixture combining the machine with gtest; StateMachine is the first base, so the Game exists
// before `saved` is taken, and every test edits that fresh file.
struct SectionsTest : StateMachine, ::testing::Test {
    Bytes saved = capture();

    // The restore's text for the saved file with one section edited, the RAM unchanged by the refusal.
    std::string refusal(std::string_view section, const std::function<void(Bytes&)>& edit) {
        // Flips one RAM byte after the capture so the live RAM differs from the file's; a restore
        // that wrote RAM before refusing would change the hash checked below.
        core().ram[0x2000] ^= 0xFF;
        const std::string hash = ramHash();
        // withSection rebuilds the whole file with only the named section's payload passed through
        // `edit`; every other section is copied as saved.
        const std::string error = restore(statetest::withSection(saved, section, edit));
        EXPECT_EQ(ramHash(), hash) << section;
        return error;
    }
};

// Each case edits one section's payload, by byte offset where putU32 writes a little-endian word,
// and names the exact text the restore must return; refusal() also checks that the RAM is
// unchanged.
TEST_F(SectionsTest, EachReaderNamesWhatItRefuses) {
    struct Case {
        const char* section;
        std::function<void(Bytes&)> edit;
        std::string error;
    };
    const Case cases[] = {
        {"cpu", [](Bytes& p) { p[0] = 5; }, "cpu section layout 5, this build writes 4"},
        {"cpu", [](Bytes& p) { putU32(p, 1, 127); }, "the cpu section is 217 bytes and did not decode (5 consumed)"},
        {"ram", [](Bytes& p) { p.pop_back(); }, "the ram section is 2097151 bytes; 2097152 were needed"},
        {"scratchpad", [](Bytes& p) { p.resize(10); }, "the scratchpad section is 10 bytes; 1024 were needed"},
        {"images",
         [](Bytes& p) {
             // The four bytes after the first, read little-endian, are 0x00001001 = 4097, the
             // residency count the expected text names.
             p = {1, 0x01, 0x10, 0, 0};
         },
         "images: 4097 residencies is past any machine's"},
        {"images", [](Bytes& p) { p = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x10, 0, 0}; },
         "images: a residency of 4097 ranges is malformed"},
        {"images",
         [](Bytes& p) {
             // A residency named 'x' whose two range words read 0x00200000 and 0x00200001
             // little-endian, the half-open span the expected text shows.
             p = {1, 1, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x20, 0, 0x01, 0, 0x20, 0};
         },
         "images: 'x' resides at [0x00200000, 0x00200001), which is not a range of main RAM"},
        {"gte", [](Bytes& p) { p.resize(200); }, "the gte section is 200 bytes and did not decode (4 consumed)"},
        {"kit.mdec", [](Bytes& p) { p.clear(); }, "Kit MDEC section is empty"},
        {"kit.mdec", [](Bytes& p) { p.resize(12); },
         "Kit MDEC_StateAction could not read its section (12 bytes offered)"},
        {"kit.spu", [](Bytes& p) { putU32(p, 1, 0x7FFFFFFF); },
         "the kit.spu section is " + std::to_string(statetest::sectionOf(saved, "kit.spu").size()) +
             " bytes and did not decode (5 consumed)"},
        {"cdc",
         [](Bytes& p) {
             // Writes 8 and 7 as the two words the expected text calls queue cursors; 8 is one
             // past the 0..7 ring.
             putU32(p, 2493, 8);
             putU32(p, 2497, 7);
         },
         "the cdc section carries queue cursors (8,7) outside the 0..7 ring"},
        {"cdc", [](Bytes& p) { p[2456] = 5; }, "the cdc section owes 5 read completions; the model holds 4"},
        {"cdc", [](Bytes& p) { p[2425] = 3; },
         "the cdc section carries command phase 3, which the model does not have"},
        {"cdc", [](Bytes& p) { putU32(p, 25, 17); }, "the cdc section carries parameter count 17, past the model's 16"},
        {"cdc", [](Bytes& p) { putU32(p, 2373, 2341); },
         "the cdc section carries data FIFO fill 2341, past the model's 2340"},
        {"cdc", [](Bytes& p) { putU32(p, 2514 + 21, 9); },
         "the cdc section carries response 0 length 9, past the model's 8"},
        {"cdc", [](Bytes& p) { putU32(p, 29, 2339); },
         "the cdc section is 2714 bytes and did not decode (33 consumed)"},
        {"timing", [](Bytes& p) { std::fill(p.begin() + 83, p.begin() + 91, 0); },
         "the timing section carries a zero display-phase denominator, which would divide by zero on the next "
         "pacing call"},
        {"timing", [](Bytes& p) { p.pop_back(); }, "the timing section is 98 bytes and did not decode (98 consumed)"},
        {"dma", [](Bytes& p) { p.resize(116); }, "the dma section is 116 bytes and did not decode (116 consumed)"},
        {"hle", [](Bytes& p) { putU32(p, 457, 9); },
         "the hle section carries 9 registered interrupt elements, outside 0..8"},
        {"hle", [](Bytes& p) { putU32(p, 561, 4097); }, "the hle section carries 4097 heap blocks, outside 0..4096"},
        {"hle", [](Bytes& p) { putU32(p, 49723, 5); }, "the hle section carries 5 kernel devices, outside 0..4"},
        {"hle", [](Bytes& p) { p.pop_back(); }, "the hle section is 49726 bytes and did not decode (49726 consumed)"},
        {"sio", [](Bytes& p) { putU32(p, 11, 4); }, "the sio section carries pad reply position 4, outside -1..3"},
        {"card", [](Bytes& p) { putU32(p, 1, 131071); },
         "the card section carries 131071 bytes of card image; 131072 were needed"},
        {"card", [](Bytes& p) { putU32(p, 1, 131073); },
         "the card section carries 131073 bytes of card image; 131072 were needed"},
        {"card", [](Bytes& p) { putU32(p, 131077, 12); },
         "the card section declares 12 descriptors; this build has 11"},
        {"card", [](Bytes& p) { putU32(p, 131077, 10); },
         "the card section declares 10 descriptors; this build has 11"},
        {"card", [](Bytes& p) { p[131081 + 13] = 1; }, "the card section opens descriptor 1, which no card file uses"},
        {"card", [](Bytes& p) { p[131081 + 13 * 2] = 1; },
         "the card section opens descriptor 2, which no card file uses"},
        {"card", [](Bytes& p) { p[131081 + 13 * 3] = 1; },
         "the card section's descriptor 3 names directory frame 0, outside 1..15"},
        {"card",
         [](Bytes& p) {
             // Opens descriptor 10 and gives it frame 16, one past the 1..15 the reader accepts;
             // the expected texts pair descriptor n with offset 131081 + 13n.
             p[131081 + 13 * 10] = 1;
             putU32(p, 131081 + 13 * 10 + 1, 16);
         },
         "the card section's descriptor 10 names directory frame 16, outside 1..15"},
        {"card",
         [](Bytes& p) {
             // Frame 15 is valid, but the size word 131073 is one past the 131072-byte card, so
             // the file could not fit even at position 0.
             p[131081 + 13 * 10] = 1;
             putU32(p, 131081 + 13 * 10 + 1, 15);
             putU32(p, 131081 + 13 * 10 + 9, 131073);
         },
         "the card section's descriptor 10 stands at 0 of a 131073-byte file on a 131072-byte card"},
        {"card",
         [](Bytes& p) {
             // Position 8193 on an 8192-byte file is refused; a position equal to the size loads,
             // as a later test shows.
             p[131081 + 13 * 10] = 1;
             putU32(p, 131081 + 13 * 10 + 1, 15);
             putU32(p, 131081 + 13 * 10 + 5, 8193);
             putU32(p, 131081 + 13 * 10 + 9, 8192);
         },
         "the card section's descriptor 10 stands at 8193 of a 8192-byte file on a 131072-byte card"},
        {"card",
         [](Bytes& p) {
             // The same bound on descriptor 4 with frame 2, so the check is not confined to the
             // last slot.
             p[131081 + 13 * 4] = 1;
             putU32(p, 131081 + 13 * 4 + 1, 2);
             putU32(p, 131081 + 13 * 4 + 5, 9000);
             putU32(p, 131081 + 13 * 4 + 9, 8192);
         },
         "the card section's descriptor 4 stands at 9000 of a 8192-byte file on a 131072-byte card"},
        {"card", [](Bytes& p) { putU32(p, 131224, 0); },
         "the card section's enumeration cursor names a 0-byte pattern; this build's slot is 64"},
        {"card", [](Bytes& p) { putU32(p, 131224, 65); },
         "the card section's enumeration cursor names a 65-byte pattern; this build's slot is 64"},
        {"card", [](Bytes& p) { p.resize(131231); }, "the card section did not decode to its end"},
        {"cd", [](Bytes& p) { putU32(p, 22, 1); },
         "the cd section claims a native stock read is IN PROGRESS; that is only true while the guest is inside the "
         "read call, and a state cannot be taken there"},
    };
    // The section name is streamed on a mismatch, since several cases share the same section.
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.section, c.edit), c.error) << c.section;
    }
}

// A refused card section must also leave the card file on disk byte for byte as it was, not only
// the machine.
TEST_F(SectionsTest, ARefusedCardSectionLeavesTheCardFileUntouched) {
    const Bytes before = cardFile();
    EXPECT_NE(refusal("card", [](Bytes& p) { putU32(p, 131077, 12); }), "");
    EXPECT_EQ(cardFile(), before);
}

// The descriptor table's last slot may hold a file of the whole card's size,
// standing at its end: the bounds are inclusive.
TEST_F(SectionsTest, TheLastDescriptorMayStandAtTheEndOfACardSizedFile) {
    // Position and size both equal to the card's 131072 bytes: the bounds checked above admit
    // equality.
    const Bytes file = statetest::withSection(saved, "card", [](Bytes& p) {
        p[131081 + 13 * 10] = 1;
        putU32(p, 131081 + 13 * 10 + 1, 15);
        putU32(p, 131081 + 13 * 10 + 5, 131072);
        putU32(p, 131081 + 13 * 10 + 9, 131072);
    });
    EXPECT_EQ(restore(file), "");
    // The last descriptor is slot 10, the one the edit wrote, since the expected texts give this
    // build 11.
    const Memcard::Descriptor& last = game->memcard.descriptors().back();
    EXPECT_EQ(last.used, 1u);
    EXPECT_EQ(last.slot, 15u);
    EXPECT_EQ(last.position, 131072u);
    EXPECT_EQ(last.size, 131072u);
}

// Resizing to 131228 keeps the section through the 4-byte length word at 131224. The edit then
// writes 64 as that length, 64 'A' bytes with no NUL, and a cursor of 3. The pattern is expected
// back as 63 characters, one short of the slot.
TEST_F(SectionsTest, ACardPatternWithoutItsNulIsCutInsideItsSlot) {
    const Bytes file = statetest::withSection(saved, "card", [](Bytes& p) {
        p.resize(131228);
        putU32(p, 131224, 64);
        p.insert(p.end(), 64, 'A');
        p.insert(p.end(), {3, 0, 0, 0});
    });
    EXPECT_EQ(restore(file), "");
    EXPECT_EQ(game->memcard.scanPattern(), std::string(63, 'A'));
    EXPECT_EQ(game->memcard.scanCursor(), 3u);
}

// Cases: the whole 1024x512 VRAM with negative first margins loads; one column or row too many
// fails; a zero-width area (x0 = x1 = 320) fails; and a negative left margin fails.
TEST_F(SectionsTest, RecordCanvasesMustLieInsideVramWithMarginsThatNeverReachInwards) {
    struct Case {
        psx::render::CanvasWindows canvas;
        bool loads;
    };
    const Case cases[] = {
        {{{0, 0, 1024, 512}, {-8, -8}, 0, 0}, true}, {{{0, 0, 1025, 512}, {}, 0, 0}, false},
        {{{0, 0, 1024, 513}, {}, 0, 0}, false},      {{{320, 0, 320, 240}, {}, 0, 0}, false},
        {{{0, 0, 320, 240}, {}, -1, 0}, false},
    };
    const psx::render::CanvasWindows live{{0, 0, 320, 240}, {}, 0, 0};
    for (const Case& c : cases) {
        // Each canvas is installed and captured, then the live canvas put back, so a successful
        // load must take its canvas from the file.
        game->render().restoreRecords({c.canvas}, {});
        const Bytes file = capture();
        game->render().restoreRecords({live}, {});
        EXPECT_EQ(restore(file), c.loads ? "" : "gpu section: a record canvas's buffer or windows do not decode")
            << c.canvas.area.x0 << "," << c.canvas.area.x1 << "x" << c.canvas.area.y1;
        if (c.loads) {
            EXPECT_EQ(game->render().canvasWindows(), std::vector{c.canvas});
        }
    }
}

// Checks the gpu section's layout when no device clock ran. The layout is a u32 stream length at
// bytes 1..4, then a flag byte at 5 + length, then 8 clock bytes, all zero, and the restore must
// leave the clock unknown.
TEST_F(SectionsTest, AGpuSectionSavedWithoutADeviceClockTellsTheDeviceNoneIsKnown) {
    ASSERT_FALSE(core().gpu->clockTicks());
    const Bytes gpu = statetest::sectionOf(saved, "gpu");
    // Reads the length little-endian; the top byte is widened to uint32 first, since a promoted
    // int shifted by 24 could overflow.
    const std::uint32_t stream = gpu[1] | gpu[2] << 8 | gpu[3] << 16 | static_cast<std::uint32_t>(gpu[4]) << 24;
    EXPECT_EQ(gpu[5 + stream], 0) << "the clock flag";
    EXPECT_EQ(Bytes(gpu.begin() + 6 + stream, gpu.begin() + 14 + stream), Bytes(8, 0)) << "the clock";
    EXPECT_EQ(restore(saved), "");
    EXPECT_FALSE(core().gpu->clockTicks());
}

// The file holds registers 13 and 14 as set here, with word 14 then rewritten in the file only.
// The live entries 1 and 2 get fractional positions after the capture. Entry 1's word matches the
// file's, so its fractions survive. Entry 2's word differs, so it takes the word's integer fields
// and zero z and w.
TEST_F(SectionsTest, TheGteKeepsTheSubPixelPositionOfAnUnchangedScreenEntryOnly) {
    psx::cpu::GteRawState raw = core().gte.saveRaw();
    raw.registers[13] = 0x00050006;
    raw.registers[14] = 0x00070008;
    core().gte.restoreRaw(raw);
    // The offset 4 + 14 * 4 is register 14's word in the gte payload; the capture happens before
    // the fractional entries are set, so they exist only in the live state.
    const Bytes file = statetest::withSection(capture(), "gte", [](Bytes& p) { putU32(p, 4 + 14 * 4, 0x03FF0400); });
    raw.fifo[1] = {6.25f, 5.5f, 100.0f, 1.0f, 7};
    raw.fifo[2] = {8.25f, 7.5f, 100.0f, 1.0f, 7};
    core().gte.restoreRaw(raw);

    EXPECT_EQ(restore(file), "");
    const psx::cpu::GteRawState loaded = core().gte.saveRaw();
    EXPECT_EQ(loaded.fifo[1].x, 6.25f) << "SXY1 kept its word";
    EXPECT_EQ(loaded.fifo[1].y, 5.5f);
    EXPECT_EQ(loaded.fifo[2].x, -1024.0f) << "SXY2 changed: its integer fields";
    EXPECT_EQ(loaded.fifo[2].y, 1023.0f);
    EXPECT_EQ(loaded.fifo[2].z, 0.0f);
    EXPECT_EQ(loaded.fifo[2].w, 0u);
    EXPECT_EQ(loaded.registers[14], 0x03FF0400u);
}

// A payload whose count word after the leading byte is 0 must retire the image activated just
// before.
TEST_F(SectionsTest, AnEmptyImagesListRetiresEveryResidentImage) {
    core().imageCatalog().activate("resident", {0x10000, 0x20000}, 7);
    EXPECT_EQ(restore(statetest::withSection(capture(), "images", [](Bytes& p) { p = {1, 0, 0, 0, 0}; })), "");
    EXPECT_EQ(core().imageCatalog().activeCount(), 0u);
}

// A controller state with a distinct value in every field the cdc section
// carries, each inside the bounds the reader checks.
psx::cd::CdController::SavedState patternedCdc() {
    using psx::cd::CdController;
    // Each field is inside the reader's bounds yet distinct, so a field swapped or dropped in the
    // layout shows in the bytes.
    CdController::SavedState state;
    // Writes first + 7i truncated to a byte, so neighbouring bytes always differ; e.g. first 0x11
    // gives 0x11, 0x18, 0x1F.
    const auto fill = [](auto& bytes, std::uint8_t first) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(first + i * 7);
        }
    };
    state.index = 3;
    fill(state.parameterFifo, 0x11);
    state.parameterCount = 5;
    fill(state.dataFifo, 0x23);
    state.dataCount = 2340;
    state.dataPosition = 1234;
    state.interruptEnable = 0x15;
    state.status = 0xA2;
    // A negative LBA checks that the signed value survives the round trip.
    state.currentLba = -150;
    state.targetLba = 0x12345;
    fill(state.header, 0x31);
    state.headerValid = true;
    state.mode = 0xA0;
    state.filterFile = 0x41;
    state.filterChannel = 0x42;
    state.reading = true;
    state.firstSector = true;
    state.dataRequest = false;
    state.sectorPending = true;
    state.eventArmed = true;
    state.eventDeadline = 0x0102030405060708;
    state.command = {.pending = true,
                     .byte = 0x1B,
                     .phase = CdController::CommandPhase::readyToExecute,
                     .moved = 2,
                     .parameters = {},
                     .count = 3,
                     .deadline = 0x1122334455667788};
    fill(state.command.parameters, 0x51);
    state.owedCount = 4;
    // Four owed deadlines, at the limit the table's refusal reports the model holding.
    state.owedDeadlines = {0x1000, 0x2000, 0x3000, 0x4000};
    // Head 6 and tail 2 lie inside the 0..7 ring, with head past tail as after a wrap.
    state.head = 6;
    state.tail = 2;
    state.readPosition = 777;
    state.generation = 0xCAFEF00DBEEF;
    state.irqEdge = true;
    for (std::size_t i = 0; i < state.queue.size(); ++i) {
        state.queue[i].type = i % 2 == 0 ? psx::cd::CdcResponse::acknowledge : psx::cd::CdcResponse::complete;
        fill(state.queue[i].data, static_cast<std::uint8_t>(0x60 + i));
        // Lengths i + 1 give each entry a distinct length.
        state.queue[i].length = static_cast<std::uint8_t>(i + 1);
    }
    return state;
}

// The cdc section's bytes for a fixed controller state are those the states
// already on disk hold (their SHA-256 taken from a build that wrote them), and
// they read back to the same state.
TEST_F(SectionsTest, TheCdcSectionKeepsTheBytesOfStatesAlreadyWritten) {
    // Writes the section directly, then checks its size and a fixed hash of its bytes, then
    // decodes it and writes again; the second write must repeat the first byte for byte.
    const psx::cd::CdController::SavedState pattern = patternedCdc();
    game->cdController.restoreState(pattern);
    psx::platform::BlobWriter writer;
    psx::state::writeCdcSection(game->stateParts, writer);
    const Bytes bytes = writer.take();
    EXPECT_EQ(bytes.size(), 2714u);
    EXPECT_EQ(keplin::content::sha256_hex(keplin::content::sha256(bytes)),
              "18ae6d3a8ba9e7f6e7deeae1f915b27559932dc13f709c5e5a1b16b6740d6b16");

    // Decodes from the bare section bytes, without a state file around them.
    psx::platform::BlobReader reader(bytes);
    std::string error;
    const std::optional<psx::cd::CdController::SavedState> read = psx::state::decodeCdcSection(reader, error);
    ASSERT_TRUE(read) << error;
    game->cdController.restoreState(*read);
    psx::platform::BlobWriter again;
    psx::state::writeCdcSection(game->stateParts, again);
    EXPECT_EQ(again.take(), bytes);
}

// The gpu section ends its device part with the canvases as a count byte and
// eight little-endian words each: buffer x0, y0, x1, y1, the first pair of
// margins, the widened pair.
TEST_F(SectionsTest, TheGpuSectionKeepsItsCanvasBytesAndReadsThemBack) {
    const std::vector<psx::render::CanvasWindows> canvases{{{0, 0, 320, 240}, {-8, 6}, 16, 24},
                                                           {{64, 256, 704, 496}, {1, 2}, 0, 40}};
    game->render().restoreRecords(canvases, {});
    const Bytes file = capture();
    // The count byte 2, then eight words per canvas in little-endian order; casting through uint32
    // gives negative margins their two's-complement bytes.
    Bytes expected{2};
    for (const psx::render::CanvasWindows& c : canvases) {
        for (const std::int32_t word :
             {c.area.x0, c.area.y0, c.area.x1, c.area.y1, c.first.left, c.first.right, c.leftMargin, c.rightMargin}) {
            for (int shift = 0; shift < 32; shift += 8) {
                expected.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(word) >> shift));
            }
        }
    }
    const Bytes gpu = statetest::sectionOf(file, "gpu");
    // Searched anywhere in the section, since the canvases' offset depends on the stream before
    // them.
    EXPECT_NE(std::search(gpu.begin(), gpu.end(), expected.begin(), expected.end()), gpu.end());
    // Clears the canvases so the comparison after the restore proves the file supplied them.
    game->render().restoreRecords({}, {});
    EXPECT_EQ(restore(file), "");
    EXPECT_EQ(game->render().canvasWindows(), canvases);
}

// A second save replaces the first rather than appending, and clear() empties the output. The link
// hook, with the SPU released, is expected to return 0 with the MDEC-only bytes in its stream.
TEST(KitDeviceState, ASecondSaveReplacesTheFirstAndTheLinkHookRunsBothDevices) {
    StateMachine machine;
    psx::state::KitDeviceState state;
    std::string error;
    ASSERT_TRUE(state.save(machine.core(), psx::state::KitDevice::mdec, error)) << error;
    const Bytes mdec = state.bytesOut();
    ASSERT_TRUE(state.save(machine.core(), psx::state::KitDevice::spu, error)) << error;
    // The SPU bytes differ from and are longer than the MDEC bytes, so the second save did not
    // keep the first.
    EXPECT_NE(state.bytesOut(), mdec);
    EXPECT_GT(state.bytesOut().size(), mdec.size());
    state.clear();
    EXPECT_TRUE(state.bytesOut().empty());

    // With no SPU bound the hook fails, yet the MDEC still saves behind it.
    machine.game->spuDevice.release();
    machine.game->mdecDevice.bind();
    KitStateStream stream{};
    EXPECT_EQ(StateAction(&stream, 0, 0), 0);
    EXPECT_EQ(Bytes(stream.data, stream.data + stream.length), mdec);
    // The stream's buffer passes to the caller, which releases it with free.
    std::free(stream.data);
}

}  // namespace
