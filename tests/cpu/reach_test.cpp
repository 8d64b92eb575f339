/*
 * Tests FunctionReach, which files each observed guest PC under the image in an ImageCatalog that
 * owns it and writes a JSON report. The report is written as the object is built, on flush, when
 * the sixty-fourth new PC arrives, and on destruction, when "complete" turns true. PCs that no
 * active image owns are counted as unowned dispatches rather than listed. A report path that
 * cannot be written is logged on each write while recording goes on, and a machine built with the
 * ORVANTA_REACH_REPORT knob set keeps its report until it is destroyed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cpu/DispatchEpoch.h"
#include "cpu/FunctionReach.h"
#include "cpu/ImageCatalog.h"
#include "keplin/cvar.h"
#include "machine.h"
#include "support/files.h"

namespace {

using namespace psx::cpu;
using testsupport::readText;
using testsupport::ScratchDirectory;

// The report as written when the object is armed, before any PC is observed.
constexpr const char* kEmptyReport = "{\"complete\": false, \"unowned_dispatches\": 0, \"images\": [\n]}\n";

// epoch is declared before catalog, so it is already built when catalog{epoch} takes it.
struct Catalog {
    DispatchEpoch epoch;
    ImageCatalog catalog{epoch};
};

TEST(FunctionReach, ReportsEachEntryPcOncePerImageAndCountsTheRest) {
    ScratchDirectory dir("reach");
    const std::string path = (dir / "reach.json").string();
    Catalog c;
    // Both 0x80010000 and 0x00010010 fall under this image's range, as the expected report shows,
    // and each is listed as the PC it was observed at.
    const ImageIdentity main = c.catalog.activate("main", {0x10000, 0x20000}, 0xABCDEF);
    auto reach = std::make_unique<FunctionReach>(c.catalog, path);
    EXPECT_EQ(readText(path), kEmptyReport) << "the report is written once when armed";

    reach->observe(0x80010000);
    reach->observe(0x80010000);
    reach->observe(0x00010010);
    reach->observe(0x1F800000);  // scratchpad
    reach->observe(0x1F800000);
    reach->observe(0xBFC00000);  // BIOS
    reach->observe(0x80030000);  // RAM outside every image
    reach->observe(0x80030000);  // ... counted once: the pc is marked seen

    // The same bytes under the same name, activated again: one report entry.
    c.catalog.deactivate(main);
    // Same name and the same content value 0xABCDEF as before, so the report merges it with the
    // first activation and 0x80010000, observed again below, is not listed twice.
    c.catalog.activate("main", {0x10000, 0x20000}, 0xABCDEF);
    c.catalog.activate("overlay", {0x40000, 0x50000}, 1);
    reach->observe(0x80010000);
    reach->observe(0x80040000);
    // The flushed report is still marked incomplete, with four unowned dispatches. Each image
    // lists its PCs in ascending order, whatever order they were observed in, and its content is
    // printed as sixteen hex digits.
    reach->flush();
    EXPECT_EQ(
        readText(path),
        "{\"complete\": false, \"unowned_dispatches\": 4, \"images\": [\n"
        "  {\"name\": \"main\", \"content\": \"0x0000000000ABCDEF\", \"pcs\": [\"0x00010010\", \"0x80010000\"]},\n"
        "  {\"name\": \"overlay\", \"content\": \"0x0000000000000001\", \"pcs\": [\"0x80040000\"]}\n"
        "]}\n");
    // Destruction writes the final report; the count stays at 4 because nothing was observed after
    // the flush.
    reach.reset();
    EXPECT_EQ(readText(path).rfind("{\"complete\": true, \"unowned_dispatches\": 4, ", 0), 0u);
}

TEST(FunctionReach, TheSixtyFourthNewPcWritesTheReport) {
    ScratchDirectory dir("reach");
    const std::string path = (dir / "reach.json").string();
    Catalog c;
    c.catalog.activate("main", {0x10000, 0x20000}, 1);
    FunctionReach reach(c.catalog, path);
    // Sixty-three distinct PCs, 0x80010000 to 0x800100F8 in steps of 4, all inside main; none of
    // them rewrites the file.
    for (unsigned i = 0; i < 63; ++i) {
        reach.observe(0x80010000 + 4 * i);
    }
    EXPECT_EQ(readText(path), kEmptyReport);
    // The sixty-fourth new PC, 0x80010000 + 252 = 0x800100FC, triggers the write and is the last
    // entry of main's list.
    reach.observe(0x80010000 + 4 * 63);
    EXPECT_NE(readText(path).find("\"0x800100FC\"]}"), std::string::npos);
}

TEST(FunctionReach, AnUnwritableReportIsLoggedOnEveryWriteAndRecordingGoesOn) {
    ScratchDirectory dir("reach");
    std::ofstream(dir / "file") << "a file, not a directory";
    // A regular file stands where a directory is needed, so every write to this path fails.
    const std::string path = (dir / "file" / "reach.json").string();
    Catalog c;
    c.catalog.activate("main", {0x10000, 0x20000}, 1);
    testsupport::LogCapture log;
    {
        FunctionReach reach(c.catalog, path);
        reach.observe(0x80010000);
        reach.flush();
        // The failed writes leave the recorded PC in memory.
        EXPECT_NE(reach.reportJson(false).find("\"0x80010000\""), std::string::npos);
    }
    // Three failed writes: one on arming, one on flush and one on destruction.
    EXPECT_EQ(log.count("[reach:error] could not write the report: "), 3u);
}

// Armed by its knob when the machine is built; the final report is written
// when the machine goes.
TEST(FunctionReach, TheMachineKeepsTheReportUntilItIsDestroyed) {
    ScratchDirectory dir("reach");
    const std::string path = (dir / "reach.json").string();
    keplin::cvar::VarBase& knob = *keplin::cvar::find("ORVANTA_REACH_REPORT");
    // The knob is set only while the machine is built and cleared at once; the machine keeps the
    // report path it read.
    ASSERT_TRUE(knob.apply(path, keplin::cvar::Layer::runtime));
    auto m = std::make_unique<exectest::Machine>();
    knob.clear(keplin::cvar::Layer::runtime);
    EXPECT_TRUE(m->call(exectest::kSum4).returned());
    EXPECT_EQ(readText(path).rfind("{\"complete\": false, \"unowned_dispatches\": ", 0), 0u);
    m.reset();
    const std::string report = readText(path);
    EXPECT_EQ(report.rfind("{\"complete\": true, \"unowned_dispatches\": ", 0), 0u) << report;
    EXPECT_NE(report.find("{\"name\": \"exec_routines\""), std::string::npos) << report;
    // A PC reached by the kSum4 call, filed under the exec_routines image.
    EXPECT_NE(report.find("\"0x80010010\""), std::string::npos) << report;
}

}  // namespace
