// The scene, display and packet-position dumps and the packet attribution,
// over a small display list written into guest RAM by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/debug/DebugCommands.h"
#include "psx/debug/OtAttr.h"
#include "psx/debug/scene_log.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ports/gpu_ports.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "support/ot_attr_probe.h"

namespace {

using psx::debug::CommandArgs;

// The next-pointer value that ends the list; the last node points here.
constexpr std::uint32_t kEnd = 0x00FFFFFF;
// The list: the head (a table entry with no packet), a fill, a
// semi-transparent flat quad followed by an environment command, and a
// poly-line with a fill behind it in the same packet; a host copy goes
// before the quad.
constexpr std::uint32_t kHead = 0x100000;
constexpr std::uint32_t kFill = 0x101000;
constexpr std::uint32_t kQuad = 0x101100;
constexpr std::uint32_t kLine = 0x101200;
// The title's packet pool, where the fill and the quad lie.
constexpr std::uint32_t kPoolBegin = 0x80101000;
constexpr std::uint32_t kPoolEnd = 0x80101180;

// Reports one packet pool, [0x80101000, 0x80101180), which holds the fill and quad packets but not
// the line at 0x80101200; the span tests below rely on stores outside it adding no span.
struct PoolRuntime final : testsupport::NullRuntime {
    std::optional<psx::gpu::PacketPoolExtent> packetPool(Core&) const override {
        psx::gpu::PacketPoolExtent pool;
        pool.begin[0] = kPoolBegin;
        pool.end[0] = kPoolEnd;
        pool.count = 1;
        return pool;
    }
};

class OtDiag : public ::testing::Test {
protected:
    // Builds the list in guest RAM before each test, head to end marker, and queues the host copy
    // before the quad, which the dumps list as the COPY entry and host-packets=1.
    OtDiag() {
        node(kHead, kFill, {});
        node(kFill, kQuad, {0x02302010, 0x00100008, 0x00200040});
        node(kQuad, kLine, {0x2A112233, 0, 0x00050004, 0, 0, 0xE1000000});
        node(kLine, kEnd, {0x40FFFFFF, 0, 0, 0x02FFFFFF});
        const std::uint32_t copy[] = {0x80000000, 0x00020001, 0x00040003, 0x00060005};
        core.hostPackets.insertBefore(core, kHead, kQuad, copy);
    }

    void node(std::uint32_t at, std::uint32_t next, std::initializer_list<std::uint32_t> words) {
        // A node's header is its word count in the top byte and the next node's address in the low
        // 24 bits; the fill's is 3 << 24 | 0x101100 = 0x03101100.
        store(at, static_cast<std::uint32_t>(words.size()) << 24 | next);
        std::uint32_t address = at + 4;
        for (const std::uint32_t word : words) {
            store(address, word);
            address += 4;
        }
    }
    void store(std::uint32_t address, std::uint32_t value) {
        // Physical addresses are written through the 0x80000000 segment, the form the commands
        // print packets in.
        core.mem_w32(0x80000000 | address, value, psx::cpu::ExecutableWriteSource::mapped_store);
    }
    // Marks the list as the last one walked without submitting it, so commands that need a walked
    // table have one and the queued host packet stays in place.
    void walked() { core.renderSubstrate.lastListHead = kHead; }

    // Runs one debug command line and collects every line of its reply.
    std::vector<std::string> run(std::string_view line) {
        std::vector<std::string> lines;
        game->debugCommands.run(CommandArgs(line), [&](std::string_view text) { lines.emplace_back(text); });
        return lines;
    }

    // A store of `length` bytes by `fn` called from `caller`.
    void storeBy(std::uint32_t fn, std::uint32_t caller, std::uint32_t address, std::uint32_t length) {
        // fn is pushed last so it is the innermost entry when the store is tracked; the two pops
        // leave the stack as it was for the next call.
        core.callAttribution.push(caller);
        core.callAttribution.push(fn);
        OtAttr::trackStoreSlow(&core, {address, length});
        core.callAttribution.pop();
        core.callAttribution.pop();
    }

    // runtime is declared before game so it already exists when Game is constructed from it; core
    // and attribution refer into game and are valid only while it lives.
    PoolRuntime runtime;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    OtAttr& attribution = core.renderSubstrate.otAttr;
    // Gives the tests read and write access to the attribution table's internal counts.
    OtAttrProbe probe() { return {attribution}; }
};

TEST_F(OtDiag, TheSceneDumpClassifiesEveryPacketAndCountsHostPacketsOnce) {
    // Before any table is walked, otwhere reports that instead of searching.
    EXPECT_EQ(run("otwhere 80101100 80100000"), std::vector<std::string>{"otwhere: no ordering table walked yet"});
    walked();
    EXPECT_EQ(run("scene"),
              (std::vector<std::string>{
                  "[scene] f0 OT@0x80100000 \xE2\x80\x94 classified display list:",
                  "  FILL rgb=(16,32,48) at(8,16) 64x32",
                  "  COPY src(1,2)->dst(3,4) 5x6 [reflection/fade]",
                  "  POLY semi flat rgb=(51,34,17) [fade/overlay?]",
                  "[scene] f0 totals: poly=1 rect=0 line=1 fill=1 vramcopy=1 upload=0 env=1 host-packets=1",
              }));
    // The same dump written to a FILE is the five lines above, one newline each.
    const std::optional<std::string> file =
        psx::debug::captureText([&](std::FILE* out) { psx::debug::dumpScene(core, out); });
    ASSERT_TRUE(file);
    EXPECT_EQ(std::count(file->begin(), file->end(), '\n'), 5);
}

TEST_F(OtDiag, ASceneIsLoggedOnlyForTheChosenFrame) {
    const auto sceneLines = [&] {
        return testsupport::linesStartingWith(
            testsupport::captureLines("", [&] { psx::gpu::dma2LinkedList(core, 0x80000000 | kHead); }), "[scene] ");
    };
    EXPECT_TRUE(sceneLines().empty()) << "ORVANTA_SCENEDUMP unset";
    // With the scene-dump setting unset nothing is logged; set to 1 it picks frame 1 while the
    // core is still in frame 0, so nothing again; set to 0 the walk of frame 0 is logged.
    ASSERT_TRUE(psx::config::set_runtime("ORVANTA_SCENEDUMP", "1"));
    EXPECT_TRUE(sceneLines().empty()) << "another frame";
    ASSERT_TRUE(psx::config::set_runtime("ORVANTA_SCENEDUMP", "0"));
    const std::vector<std::string> logged = sceneLines();
    psx::config::clear_runtime("ORVANTA_SCENEDUMP");
    // The submits before consumed the host packet, which served one walk.
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "[scene] [scene] f0 OT@0x80100000 \xE2\x80\x94 classified display list:",
                          "[scene]   FILL rgb=(16,32,48) at(8,16) 64x32",
                          "[scene]   POLY semi flat rgb=(51,34,17) [fade/overlay?]",
                          "[scene] [scene] f0 totals: poly=1 rect=0 line=1 fill=1 vramcopy=0 upload=0 env=1 "
                          "host-packets=0",
                      }));
    // The DMA walk itself records the list head the other commands use.
    EXPECT_EQ(core.renderSubstrate.lastListHead, kHead);
}

TEST_F(OtDiag, ThePacketPositionIsFoundFromEitherSegment) {
    walked();
    // The packet is found from its 0x80 or 0xA0 form and the table base with or without the
    // segment bits; the trailing 4 is the table's entry count in place of the default 2048.
    for (const std::string_view line : {"otwhere 80101100 80100000 4", "otwhere A0101100 00100000 4"}) {
        EXPECT_EQ(run(line), std::vector<std::string>{"otwhere 0x80101100: bucket=0 posInBucket=3 chainIdx=2 "
                                                      "hdr=0x06101200 hostPacketsBefore=1 movedX=0"})
            << line;
    }
    // 0x80101300 holds no node of the list.
    EXPECT_EQ(run("otwhere 80101300 80100000"),
              std::vector<std::string>{"otwhere 0x80101300: not in the last-walked ordering table"});
    // The table base is required; a lone packet address prints usage.
    EXPECT_EQ(run("otwhere 80101300"),
              std::vector<std::string>{"usage: otwhere <packet-hex> <ot-base-hex> [entries=2048]"});
}

TEST_F(OtDiag, TheDisplayDumpNamesItsStandardAndA24BitMode) {
    const std::vector<std::string> plain = run("disp");
    ASSERT_EQ(plain.size(), 2u);
    // With no display mode set, the dump is two lines and names NTSC.
    EXPECT_TRUE(plain[0].ends_with(" NTSC")) << plain[0];
    EXPECT_EQ(plain[1], "  draw area origin = (0,0)");
    core.gpu->gp1(0x08000000 | 0x08 | 0x10, 0);  // PAL, 24-bit colour
    const std::vector<std::string> deep = run("disp");
    ASSERT_EQ(deep.size(), 2u);
    EXPECT_TRUE(deep[0].starts_with("[disp] f0 display VRAM rect = (0,0) ")) << deep[0];
    // The mode word sets both bits, so the header ends with the standard and the 24-bit marker.
    EXPECT_TRUE(deep[0].ends_with(" PAL  24-BIT")) << deep[0];
}

TEST_F(OtDiag, AdjoiningStoresOfOneFunctionAndCallerMakeOneSpan) {
    // Starts frame 7 with an empty span table.
    attribution.resetIfNewFrame(7);
    storeBy(0x80020000, 0x80030000, kPoolBegin, 8);
    storeBy(0x80020000, 0x80030000, kPoolBegin + 8, 8);
    // Two 8-byte stores at 0x80101000 and 0x80101008 by the same fn and caller merge into the one
    // span [0x80101000, 0x80101010), which answers for 0x80101004.
    EXPECT_EQ(probe().spanCount(), 1u);
    EXPECT_EQ(run("otattr 80101004"),
              std::vector<std::string>{"0x80101004 <- fn=0x80020000 caller=0x80030000 (span [0x80101000,0x80101010))"});
    storeBy(0x80020000, 0x80040000, kPoolBegin + 16, 4);  // another caller
    storeBy(0x80021000, 0x80030000, 0x80201000, 4);       // outside the pool
    // The store by a new caller adjoins the span but still opens a second one, and the store
    // outside the packet pool adds none.
    EXPECT_EQ(probe().spanCount(), 2u);

    // A store below the last span's start unsorts the table: the newest of two overlapping spans answers.
    storeBy(0x80022000, 0, kPoolBegin + 4, 4);
    EXPECT_FALSE(probe().spansSorted());
    EXPECT_EQ(run("otattr 80101004")[0],
              "0x80101004 <- fn=0x80022000 caller=0x00000000 (span [0x80101004,0x80101008))");

    attribution.resetIfNewFrame(7);
    EXPECT_EQ(probe().spanCount(), 3u) << "the current frame again changes nothing";
    attribution.resetIfNewFrame(8);
    // A new frame number empties the table.
    EXPECT_EQ(probe().spanCount(), 0u);
    EXPECT_EQ(run("otattr 80101004"), std::vector<std::string>{"0x80101004: no span covers it (0 spans this frame)"});
}

TEST_F(OtDiag, TheTableAttributesDrawingNodesAndMarksAnOverflow) {
    walked();
    attribution.resetIfNewFrame(3);
    // 12 bytes cover the fill's three words and 4 bytes the quad's first word, so of the three
    // drawing nodes only the line has no writer; the empty head is not counted as a drawing node.
    storeBy(0x80020000, 0x80030000, 0x80000000 | (kFill + 4), 12);
    storeBy(0x80020000, 0x80030000, 0x80000000 | (kQuad + 4), 4);
    const std::vector<std::string> table = run("otattr");
    EXPECT_EQ(table, (std::vector<std::string>{
                         "frame 3 OT@0x80100000: 3 drawing nodes, 2 attributed, 1 UNATTRIBUTED, 1 host packets (2 "
                         "spans); watch slots 0/8 words 0/16384",
                         "  fn=0x80020000  2 packet(s)",
                     }));
    // An unknown argument falls back to the table summary.
    EXPECT_EQ(run("otattr zz"), table);

    // i starts at 2 because two spans already exist; alternating offsets 0x40 and 0x20 keep each
    // store from adjoining the last span, so every store opens a new one until kMaxSpans.
    for (std::uint32_t i = 2; i < OtAttr::kMaxSpans; ++i) {
        storeBy(0x80020000, 0x80030000, kPoolBegin + (i % 2 == 0 ? 0x40 : 0x20), 4);
    }
    EXPECT_EQ(probe().spanCount(), OtAttr::kMaxSpans);
    EXPECT_EQ(probe().spanOverflow(), 0u);
    EXPECT_FALSE(run("otattr")[0].find("OVERFLOWED") != std::string::npos);
    storeBy(0x80020000, 0x80030000, kPoolBegin + 0x60, 4);  // the 65,537th
    // A store past capacity is counted as overflow instead of kept, and the summary flags it.
    EXPECT_EQ(probe().spanOverflow(), 1u);
    EXPECT_TRUE(run("otattr")[0].find("(65536 spans, TABLE OVERFLOWED)") != std::string::npos) << run("otattr")[0];
    attribution.resetIfNewFrame(4);
    // A new frame clears the overflow count too.
    EXPECT_EQ(probe().spanOverflow(), 0u);
}

TEST_F(OtDiag, PacketsListEveryNodeWithItsHostPacketsAndWriter) {
    // Without a walked table the packet listing has nothing to number.
    EXPECT_EQ(run("otattr packets"), std::vector<std::string>{"no ordering table walked yet this run"});
    walked();
    attribution.resetIfNewFrame(1);
    storeBy(0x80020000, 0x80030000, 0x80000000 | (kFill + 4), 12);
    keplin::enable_channels("otattr");
    // Two GTE calls made while fn 0x80050000 is innermost are tallied as count=2 for that fn; the
    // otattr channel is enabled only around them.
    core.callAttribution.push(0x80050000);
    OtAttr::trackGte(&core);
    OtAttr::trackGte(&core);
    core.callAttribution.pop();
    keplin::enable_channels("");
    // The host packet shares the index of the quad it precedes, and nodes no tracked store wrote
    // show fn and caller 0.
    EXPECT_EQ(run("otattr packets"),
              (std::vector<std::string>{
                  "  [   1] packet=0x80101000 op=0x02 n=3 v0=(8,16) moved=0 fn=0x80020000 caller=0x80030000",
                  "  [   2] host packet before 0x80101100 op=0x80 n=4 v0=(1,2)",
                  "  [   2] packet=0x80101100 op=0x2A n=6 v0=(0,0) moved=0 fn=0x00000000 caller=0x00000000",
                  "  [   3] packet=0x80101200 op=0x40 n=4 v0=(0,0) moved=0 fn=0x00000000 caller=0x00000000",
                  "GTE RTPS/RTPT calls this frame by fn (1 fn(s)):",
                  "  fn=0x80050000 count=2",
              }));
}

TEST_F(OtDiag, WatchRegionsAreBoundedInWordsSlotsAndTheAddressSpace) {
    EXPECT_EQ(run("otattr watch 801a0000 6"),
              std::vector<std::string>{
                  "watch[0] = [0x801A0000,0x801A0006) (1 words) \xE2\x80\x94 slots 1/8, 2/16384 words used"});
    // Lengths whose word count wraps in 32 bits, or regions past the address space, would write past the records.
    for (const std::string_view line : {"otattr watch 0 FFFFFFFF", "otattr watch 0 FFFFFFFD",
                                        "otattr watch 1FFFFFF0 20", "otattr watch 801a0000 10001"}) {
        // The last case asks for 0x10001 bytes, 16385 words rounded up, more than the 16382 still
        // free; every rejection reports slot and word use unchanged.
        const std::vector<std::string> reply = run(line);
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_TRUE(reply[0].starts_with("watch REJECTED (slots=1/8 wordsUsed=2/16384 overflow=")) << line << reply[0];
    }
    // A store into a watched word leaves the word budget unchanged.
    storeBy(0x80020000, 0, 0x801A0000, 4);
    EXPECT_EQ(probe().watchWordsUsed(), 2u);
    // Seven more 4-byte regions fill the remaining slots, bringing words used to 2 + 7 = 9.
    for (int i = 1; i < 8; ++i) {
        EXPECT_TRUE(run(fmt::format("otattr watch {:x} 4", 0x80180000 + 0x100 * i))[0].starts_with("watch["));
    }
    EXPECT_EQ(run("otattr watch 80190000 4"),
              std::vector<std::string>{"watch REJECTED (slots=8/8 wordsUsed=9/16384 overflow=5) \xE2\x80\x94 free a "
                                       "slot or shrink the region"});
    // A missing or zero length prints usage.
    EXPECT_EQ(run("otattr watch 80190000"), std::vector<std::string>{"usage: otattr watch <addr-hex> <len-hex>"});
    EXPECT_EQ(run("otattr watch 80190000 0"), std::vector<std::string>{"usage: otattr watch <addr-hex> <len-hex>"});
}

TEST_F(OtDiag, WhoCoalescesWordRunsAndStopsAtTheFirstUnwatchedWord) {
    // Watches 0x10 bytes, four words from 0x801A0000.
    run("otattr watch 801a0000 10");
    // Watched runs print their range with the segment bits cleared, as 0x001A0000; unwatched runs
    // keep the address as given.
    EXPECT_EQ(run("otattr who 801a0000 8"),
              (std::vector<std::string>{"who 0x801A0000..0x801A0008 (word-granular, coalesced runs):",
                                        "  [0x001A0000,0x001A0008) NEVER WRITTEN since watch registered"}));
    EXPECT_EQ(run("otattr who 801a0000 0"),
              (std::vector<std::string>{"who 0x801A0000..0x801A0000 (word-granular, coalesced runs):",
                                        "  (nothing in range)"}));
    // The first word, 0x8019FFFC, is not watched, so the listing stops after that one run and
    // never reaches the watched words.
    EXPECT_EQ(
        run("otattr who 8019fffc 8"),
        (std::vector<std::string>{"who 0x8019FFFC..0x801A0004 (word-granular, coalesced runs):",
                                  "  [0x8019FFFC,0x801A0000) NOT WATCHED \xE2\x80\x94 run `otattr watch` first"}));
    attribution.resetIfNewFrame(5);
    // An 8-byte store at word 1 in frame 5 splits the four watched words into never-written,
    // written and never-written runs.
    storeBy(0x80020000, 0x80030000, 0x801A0004, 8);
    // A length of 0xFFFFFFF0 wraps the end below the start, yet the walk still stops at the first
    // unwatched word, 0x801A0010, right after the four watched ones.
    EXPECT_EQ(
        run("otattr who 801a0000 FFFFFFF0"),
        (std::vector<std::string>{"who 0x801A0000..0x8019FFF0 (word-granular, coalesced runs):",
                                  "  [0x001A0000,0x001A0004) NEVER WRITTEN since watch registered",
                                  "  [0x001A0004,0x001A000C) fn=0x80020000 caller=0x80030000 frame=5",
                                  "  [0x001A000C,0x001A0010) NEVER WRITTEN since watch registered",
                                  "  [0x801A0010,0x801A0014) NOT WATCHED \xE2\x80\x94 run `otattr watch` first"}));
    // who needs at least an address.
    EXPECT_EQ(run("otattr who"), std::vector<std::string>{"usage: otattr who <addr-hex> [len-hex]"});
}

TEST_F(OtDiag, TraceGivesTheLastWriterAndItsVerdictByPages) {
    run("otattr watch 801a0000 10");
    EXPECT_EQ(run("otattr trace 801b0000"),
              std::vector<std::string>{
                  "trace 0x801B0000: NOT in any watched region \xE2\x80\x94 `otattr watch <addr> <len>` first"});
    EXPECT_EQ(run("otattr trace 801a0000"),
              std::vector<std::string>{"trace 0x801A0000: watched, but NEVER WRITTEN since registration"});
    keplin::enable_channels("otattr");
    attribution.resetIfNewFrame(9);
    // fn 0x80020000 stores to two 4KB pages, 0x80110000 and 0x801A0000, and fn 0x80021000 to
    // three; the verdict for each word's last writer rests on that fn's store and page counts this
    // frame.
    storeBy(0x80020000, 0, 0x80110000, 4);
    storeBy(0x80020000, 0, 0x801A0000, 4);
    storeBy(0x80021000, 0, 0x80110000, 4);
    storeBy(0x80021000, 0, 0x80120000, 4);
    storeBy(0x80021000, 0, 0x801A0004, 4);
    keplin::enable_channels("");
    EXPECT_EQ(run("otattr trace 801a0000"),
              (std::vector<std::string>{
                  "trace 0x801A0000 (word 0x001A0000): last writer fn=0x80020000 caller=0x00000000 frame=9",
                  "  fn=0x80020000 made 2 store(s) over 2 distinct 4KB page(s) -> a direct, single-destination writer",
              }));
    EXPECT_EQ(run("otattr trace 801a0004")[1],
              "  fn=0x80021000 made 3 store(s) over 3 distinct 4KB page(s) -> a copy/batch loop: decompile it for its "
              "source, then `otattr watch` that");
    // With the per-fn statistics emptied, trace reports that it has no stat for the writer.
    probe().fnStatCount() = 0;
    EXPECT_EQ(run("otattr trace 801a0004")[1],
              "  no per-fn store stat for this fn this frame; trace in the frame the write happened");
}

}  // namespace
