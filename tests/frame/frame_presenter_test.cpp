/*
 * Tests FramePresenter end to end. commitSealed takes a sealed FrameRecord and its field count,
 * shows pictures through the display presenter into a fake render state, and paces emulated time
 * through the runtime's presentDeadline. With fps60 set it asks an InBetweenSource for in-between
 * pictures. The Presenting fixture programs the display, turns each shown picture's note into
 * text, and captures log lines per commit. Further tests cover saving and loading the presenter's
 * state, including loads that fail and leave the presenter untouched, the frame dump's file names,
 * cap and directory confinement, and the stability report.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "psx/debug/CommandArgs.h"
#include "psx/debug/DebugCommands.h"
#include "psx/frame/FramePresenter.h"
#include "psx/game/Game.h"
#include "psx/present/display/PresentRenderState.h"
#include "psx/present/replay/InBetweenSource.h"
#include "support/fake_pace_clock.h"
#include "support/files.h"
#include "support/frame_presenter_probe.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::frame::FieldCadence;
using psx::frame::FramePresenter;
using psx::frame::FramePresenterProbe;
using psx::present::FrameRecord;
using psx::present::HeldCause;
using psx::present::OwnerReason;
using psx::present::PresentNote;
using testsupport::captureLines;
using testsupport::FakePaceClock;

constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
// The displayed buffer of every test: 320x240 at the origin of VRAM.
constexpr psx::gpu::RecordRect kBuffer{0, 0, 320, 240};

// Rendering does nothing; shot only records each path and, when writes is set, puts a small file
// there so dump tests can look for files on disk.
struct FakeRenderState final : psx::present::PresentRenderState {
    void buildDisplay(psx::gpu::VramRect, psx::present::ScanoutWindow, const psx::present::DisplayRecords&) override {}
    void buildImage(const unsigned char*, psx::present::PixelSize, float) override {}
    void repaint() override {}
    void preseqCapture() override {}
    void show() override {}
    bool shot(const char* path, std::string&) override {
        shots.emplace_back(path);
        if (writes) {
            std::ofstream(path) << "picture";
        }
        return true;
    }
    bool presentShot(const char*, std::string&) override { return true; }

    std::vector<std::string> shots;
    bool writes = false;  // each shot a file, where its path leads
};

// In-betweens on demand: replays and covers every interval, and builds the
// in-between at each position unless that position is scripted to fail.
struct ScriptedReplay final : psx::present::InBetweenSource {
    void sealed(Core&, std::uint64_t record, bool) override { sealedRecords.push_back(record); }
    bool replays(std::uint64_t) const override { return true; }
    bool covers(const Interval&) const override { return covering; }
    void forget() override {}
    // pos is the step within the interval; a position listed in failing returns null, and every
    // position asked about is recorded.
    const FrameRecord* at(const FrameRecord&, const FrameRecord&, int pos, std::span<const std::uint16_t>) override {
        asked.push_back(pos);
        return failing.count(pos) != 0 ? nullptr : &inBetween;
    }

    std::vector<std::uint64_t> sealedRecords;
    std::vector<int> asked;
    std::map<int, bool> failing;
    bool covering = true;  // false: the section refused to replay every interval
    FrameRecord inBetween;
};

// Keeps the default pacing (which moves emulated time) and notes every cadence asked for.
struct PresentingRuntime final : testsupport::NullRuntime {
    // Records the cadence as "fields/parts", then defers to GameRuntime's own pacing so emulated
    // time still moves.
    std::optional<double> presentDeadline(Core& core, FieldCadence cadence) override {
        cadences.push_back(std::to_string(cadence.fields) + "/" + std::to_string(cadence.parts));
        return GameRuntime::presentDeadline(core, cadence);
    }
    psx::present::InBetweenSource* replayFrame(Core&) override { return replay; }

    std::vector<std::string> cadences;
    psx::present::InBetweenSource* replay = nullptr;
};

// A four-vertex sprite whose draw area reaches (319, 239), so the record covers the whole 320x240
// buffer.
psx::present::DrawPrimitive spanningPrimitive() {
    psx::present::DrawPrimitive primitive;
    primitive.kind = psx::present::PrimitiveKind::sprite;
    primitive.vertexCount = 4;
    primitive.state.drawAreaX1 = kBuffer.x1 - 1;
    primitive.state.drawAreaY1 = kBuffer.y1 - 1;
    return primitive;
}

enum class Content {
    draws,
    uploads,
    nothing
};

// A shown picture's note as the tests compare it.
std::string noteText(const PresentNote& note) {
    // A missing record number prints as -1.
    const auto number = [](const std::optional<std::uint64_t>& record) {
        return record ? std::to_string(*record) : std::string("-1");
    };
    return fmt::format("fence={} shown={} from={} t={} n={} fields={}/{} composed={} cut={}", note.fence,
                       number(note.shown), number(note.from), note.t, note.interval, note.fields, note.presents,
                       note.composed ? 1 : 0, note.cut ? 1 : 0);
}

struct Presenting {
    explicit Presenting(bool fps60) {
        game->core.mem_w32(0x1F801814, 0x08000001, kMapped);                       // 320 wide, NTSC
        game->core.mem_w32(0x1F801814, 0x07000000 | (256u << 10) | 16u, kMapped);  // lines 16-256
        // Pictures go to the fake render state, and each shown picture's note is kept as text in
        // notes.
        game->displayPresenter.setRenderState(&render);
        game->displayPresenter.setNoteSink([this](const PresentNote& note) { notes.push_back(noteText(note)); });
        game->mods.fps60 = fps60 ? 1 : 0;
    }
    FramePresenter& presenter() { return game->framePresenter; }
    FramePresenterProbe probe() { return {game->framePresenter}; }
    std::uint64_t field() const { return game->timing.displayField().field; }

    // Seals a synthetic record: one primitive over the buffer, only an upload into it, or nothing.
    const FrameRecord& seal(std::uint64_t number, Content content, std::optional<std::uint32_t> drawEntry) {
        // The record is built in the presenter's own free slot; the true passed to reset is what
        // the incomplete-record test sets to false.
        FrameRecord& record = *presenter().freeSlot();
        record.reset(number, true);
        record.drawEntryField = drawEntry;
        if (content == Content::draws) {
            record.append(spanningPrimitive());
        } else if (content == Content::uploads) {
            const std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kBuffer.x1 * kBuffer.y1));
            // A zero-filled upload over the whole buffer, with no primitive drawn.
            record.appendUpload(psx::present::VramUpload{0, 0, kBuffer.x1, kBuffer.y1}, pixels);
        }
        return record;
    }
    // The notes of the pictures shown while committing the record.
    std::vector<std::string> commit(std::uint64_t number, int fields, Content content = Content::draws,
                                    std::optional<std::uint32_t> drawEntry = {}) {
        const FrameRecord& record = seal(number, content, drawEntry);
        // notes is cleared so the return holds only this commit's pictures; finishShow runs inside
        // the capture so log lines from showing are caught too.
        notes.clear();
        lines = captureLines(channels, [&] {
            presenter().commitSealed(game->core, record, fields);
            game->displayPresenter.finishShow();
        });
        return notes;
    }

    std::string channels = "presentseq";
    std::vector<std::string> lines;  // logged by the last commit
    std::vector<std::string> notes;  // of the pictures shown, as text
    FakePaceClock clock;
    PresentingRuntime runtime;
    // Members initialize in declaration order, so the runtime exists before the Game that takes
    // it.
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    FakeRenderState render;
};

using Lines = std::vector<std::string>;

TEST(FramePresenter, WithoutInterpolationEachFrameIsOnePictureOfItsFields) {
    Presenting p(false);
    for (std::uint64_t number = 1; number <= 3; ++number) {
        const std::uint64_t before = p.field();
        const Lines notes = p.commit(number, 2);
        EXPECT_EQ(notes,
                  Lines{"fence=" + std::to_string(number) + " shown=-1 from=-1 t=1 n=0 fields=2/1 composed=0 cut=0"});
        EXPECT_EQ(p.field() - before, 2u);
    }
    EXPECT_EQ(p.runtime.cadences, (Lines{"2/1", "2/1", "2/1"}));
    EXPECT_FALSE(p.probe().lastShownNumber());
    EXPECT_EQ(p.probe().current()->number, 3u);
}

TEST(FramePresenter, ARecordThatOnlyUploadsHidesTheOlderDrawingUntilOneDrawsAgain) {
    Presenting p(false);
    p.commit(1, 1);
    ASSERT_NE(p.presenter().shownRecord(kBuffer), nullptr);
    p.commit(2, 1, Content::uploads);
    EXPECT_EQ(p.presenter().fence(), 2u);
    EXPECT_EQ(p.probe().current()->number, 2u);
    // drawn()[2] is the newest drawn record; the upload-only record 2 is current but not drawn,
    // its upload is kept as an undrawn write, and because that write covers the buffer no record
    // is shown there.
    EXPECT_EQ(p.probe().drawn()[2].record->number, 1u);
    EXPECT_EQ(p.probe().undrawnWrites().size(), 1u);
    EXPECT_EQ(p.presenter().shownRecord(kBuffer), nullptr);
    p.commit(3, 1);
    ASSERT_NE(p.presenter().shownRecord(kBuffer), nullptr);
    EXPECT_EQ(p.presenter().shownRecord(kBuffer)->record->number, 3u);
}

TEST(FramePresenter, TheSlotOfARecordThatLeftTheListIsReused) {
    Presenting p(false);
    for (std::uint64_t number = 1; number <= 12; ++number) {
        p.commit(number, 1, number % 3 != 0 ? Content::draws : Content::uploads);
    }
    // Of twelve commits, records 3, 6, 9 and 12 only upload; the held list stays at four because
    // slots of records that left are reused.
    EXPECT_EQ(p.presenter().heldRecords().size(), 4u);  // three drawn and the undrawn current
    EXPECT_EQ(p.probe().current()->number, 12u);
}

TEST(FramePresenter, ABrokenRecordSequenceGivesNoInBetween) {
    Presenting p(true);
    ScriptedReplay replay;
    p.runtime.replay = &replay;
    p.commit(10, 2);
    p.commit(11, 2);
    const std::uint64_t before = p.field();
    const std::uint64_t withoutBefore = p.presenter().stats().withoutInBetween;
    // Record 12 is skipped, so 13 does not continue 11: there is no in-between, one picture of 2
    // fields, and the count of frames without an in-between rises by one.
    const Lines notes = p.commit(13, 2);
    EXPECT_FALSE(p.probe().drawn()[2].continues);
    EXPECT_EQ(p.presenter().stats().withoutInBetween, withoutBefore + 1);
    EXPECT_EQ(notes, Lines{"fence=3 shown=13 from=-1 t=1 n=0 fields=2/1 composed=0 cut=0"});
    EXPECT_EQ(p.field() - before, 2u);
    EXPECT_EQ(replay.sealedRecords, (std::vector<std::uint64_t>{10, 11, 13}));

    // Record 10 had nothing to blend from, 13 broke the chain: both held, both refused.
    const std::vector<psx::present::OwnerRow>& rows = p.game->ownerJournal.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].finding.cause, HeldCause::no_previous);
    EXPECT_EQ(rows[1].finding.reason, OwnerReason::IntervalHeld);
    EXPECT_EQ(rows[1].finding.cause, HeldCause::chain_break);
    EXPECT_EQ(rows[1].intervals, 1u);
    EXPECT_EQ(rows[1].intervalsLost, 1u);
    // presentFirst is the fence of the first present that lost the interval, here 3.
    EXPECT_EQ(rows[1].presentFirst, 3u);
    EXPECT_EQ(p.game->ownerJournal.screens().size(), 1u);
}

TEST(FramePresenter, WithoutAReplayOnlyStillRecordsGetInBetweens) {
    Presenting p(true);
    p.commit(1, 2, Content::draws, 0);
    // drawEntryField 0 and then 2 give a two-field interval.
    p.commit(2, 2, Content::draws, 2);  // the same picture: still
    EXPECT_EQ(p.presenter().stats().inBetweens, 1u);
    EXPECT_EQ(p.probe().latency(), 1);
    ASSERT_EQ(p.game->ownerJournal.rows().size(), 1u);  // record 1 had no previous one

    // Record 3 moves the sprite's first vertex to x = 5 and starts drawing at field 4, so it is no
    // longer a still picture.
    FrameRecord& moved = *p.presenter().freeSlot();
    moved.reset(3, true);
    moved.drawEntryField = 4;
    psx::present::DrawPrimitive primitive = spanningPrimitive();
    primitive.vertices[0].x = 5;
    moved.append(primitive);
    const std::uint64_t before = p.field();
    p.notes.clear();
    p.presenter().commitSealed(p.game->core, moved, 2);
    p.game->displayPresenter.finishShow();
    // The in-between is counted even though no picture is composed, because there is no replay to
    // compose one.
    EXPECT_EQ(p.presenter().stats().inBetweens, 2u) << "the moved record had a record to go from";
    EXPECT_EQ(p.presenter().stats().withoutInBetween, 1u);
    EXPECT_EQ(p.field() - before, 2u);
    ASSERT_FALSE(p.notes.empty());
    for (const std::string& note : p.notes) {
        EXPECT_EQ(note.find("composed=1"), std::string::npos) << note;
    }
    const std::vector<psx::present::OwnerRow>& rows = p.game->ownerJournal.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].finding.reason, OwnerReason::Moving);
    EXPECT_EQ(rows[1].finding.primitives, 1u);
    EXPECT_EQ(rows[1].intervalsLost, 1u);
}

TEST(FramePresenter, AnIncompleteRecordBreaksContinuity) {
    Presenting p(true);
    p.commit(1, 2);
    FrameRecord& record = *p.presenter().freeSlot();
    // false marks the record incomplete, which ends the chain of continuing records.
    record.reset(2, false);
    record.append(spanningPrimitive());
    p.presenter().commitSealed(p.game->core, record, 2);
    EXPECT_FALSE(p.probe().drawn()[2].continues);
    EXPECT_EQ(p.presenter().stats().withoutInBetween, 2u);  // the first had no previous shown record
}

TEST(FramePresenter, TwoFieldFramesInterpolateHalfwayFromTheReplay) {
    Presenting p(true);
    ScriptedReplay replay;
    p.runtime.replay = &replay;
    p.commit(1, 2, Content::draws, 0);
    const std::uint64_t before = p.field();
    // drawEntryField 0 to 2 is a two-field interval at latency 1: the replay is asked only for
    // position 1, giving a composed picture at t = 0.5 followed by the real one at t = 1, each one
    // field of a 2/2 cadence.
    const Lines notes = p.commit(2, 2, Content::draws, 2);
    EXPECT_EQ(p.probe().latency(), 1);
    EXPECT_EQ(replay.asked, std::vector<int>{1});
    EXPECT_EQ(notes, (Lines{"fence=2 shown=2 from=1 t=0.5 n=2 fields=2/2 composed=1 cut=0",
                            "fence=2 shown=2 from=-1 t=1 n=2 fields=2/2 composed=0 cut=0"}));
    EXPECT_EQ(p.presenter().stats().inBetweens, 1u);
    EXPECT_EQ(p.field() - before, 2u);
}

TEST(FramePresenter, AFailingInBetweenTurnsTheFrameIntoRepeats) {
    Presenting p(true);
    ScriptedReplay replay;
    // Position 1 returns null, so the halfway picture is shown uncomposed, as a repeat, and time
    // still moves by both fields.
    replay.failing[1] = true;
    p.runtime.replay = &replay;
    p.commit(1, 2, Content::draws, 0);
    const std::uint64_t before = p.field();
    const Lines notes = p.commit(2, 2, Content::draws, 2);
    EXPECT_EQ(notes, (Lines{"fence=2 shown=2 from=1 t=0.5 n=2 fields=2/2 composed=0 cut=0",
                            "fence=2 shown=2 from=-1 t=1 n=2 fields=2/2 composed=0 cut=0"}));
    EXPECT_EQ(p.field() - before, 2u);
}

// A frame with a record to go from counts as one with in-betweens before
// the replay is asked: a refusal or a failure is the replay's to count.
TEST(FramePresenter, AFrameWithARecordToGoFromCountsWhateverItsReplayDoes) {
    struct Case {
        const char* name;
        bool covering;
        bool failing;
    };
    // A replay that shows every picture, one that refuses to cover the interval, and one whose
    // assembly fails: the presenter's counts are the same in all three.
    const Case cases[] = {
        {"replayed", true, false},
        {"refused by the section", false, false},
        {"failed at assembly", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Presenting p(true);
        ScriptedReplay replay;
        replay.covering = c.covering;
        if (c.failing) {
            replay.failing[1] = true;
        }
        p.runtime.replay = &replay;
        p.commit(1, 2, Content::draws, 0);
        p.commit(2, 2, Content::draws, 2);
        EXPECT_EQ(p.presenter().stats().inBetweens, 1u);
        EXPECT_EQ(p.presenter().stats().withoutInBetween, 1u) << "the first had nothing before it";
    }
}

TEST(FramePresenter, AFailureAtALaterStepIsFoundBeforeAnythingIsShown) {
    Presenting p(true);
    ScriptedReplay replay;
    replay.failing[2] = true;
    p.runtime.replay = &replay;
    // Three-field frames, drawEntryField 0 to 3: every one of the three pictures is uncomposed
    // because the failing step is found first.
    p.commit(1, 3, Content::draws, 0);
    const std::uint64_t before = p.field();
    const Lines notes = p.commit(2, 3, Content::draws, 3);
    EXPECT_EQ(replay.asked, (std::vector<int>{2}));  // latency 2: the final step is 2, in-betweens 1 and 2
    for (const std::string& note : notes) {
        EXPECT_NE(note.find("composed=0"), std::string::npos) << note;
    }
    EXPECT_EQ(notes.size(), 3u);
    EXPECT_EQ(p.field() - before, 3u);
}

TEST(FramePresenter, RepeatedAndOlderShownRecordsAreCounted) {
    Presenting p(true);
    p.commit(1, 1);
    p.commit(2, 1);
    EXPECT_EQ(p.presenter().stats().repeats, 0u);
    // A record with nothing drawn leaves record 2 on screen, which counts as a repeat.
    p.commit(3, 1, Content::nothing);  // record 2 stays on screen
    EXPECT_EQ(p.presenter().stats().repeats, 1u);
    // lastShownNumber is forced to 9, so showing record 2 again counts as going backwards and sets
    // the number back to 2.
    p.probe().lastShownNumber() = 9;
    p.commit(4, 1, Content::nothing);
    EXPECT_EQ(p.presenter().stats().backwards, 1u);
    EXPECT_EQ(p.probe().lastShownNumber(), 2u);
}

TEST(FramePresenter, IntervalFieldsFallsBackOutsideOneToEight) {
    FrameRecord a;
    FrameRecord b;
    const struct {
        std::optional<std::uint32_t> first, second;
        int expected;
    } cases[] = {{100, 108, 8}, {100, 109, 3}, {100, 100, 3}, {100, 99, 3}, {std::nullopt, 101, 3}, {0xFFFFFFFF, 1, 2}};
    for (const auto& c : cases) {
        a.drawEntryField = c.first;
        b.drawEntryField = c.second;
        EXPECT_EQ(FramePresenterProbe::intervalFields(a, b, 3), c.expected);
    }
}

TEST(FramePresenter, CommitUnpresentedMovesOnlyTheFence) {
    Presenting p(true);
    p.commit(1, 1);
    const std::uint64_t before = p.field();
    // The fence moves by one, while the presents count, the current record and emulated time stay
    // as they were.
    p.presenter().commitUnpresented();
    EXPECT_EQ(p.presenter().fence(), 2u);
    EXPECT_EQ(p.presenter().stats().presents, 1u);
    EXPECT_EQ(p.probe().current()->number, 1u);
    EXPECT_EQ(p.field(), before);
}

TEST(FramePresenter, CommitSealsTheGuestFrameFromTheGpu) {
    Presenting p(false);
    // Sealing from the GPU paces one field in one present.
    p.game->framePresenter.commit(&p.game->core, 1);
    EXPECT_EQ(p.presenter().fence(), 1u);
    ASSERT_NE(p.probe().current(), nullptr);
    EXPECT_EQ(p.runtime.cadences, Lines{"1/1"});
}

// The saved piece

std::vector<std::uint8_t> saved(const FramePresenter& presenter) {
    psx::platform::BlobWriter writer;
    presenter.save(writer);
    return writer.take();
}

bool loadInto(FramePresenter& presenter, std::span<const std::uint8_t> bytes, std::string& error) {
    psx::platform::BlobReader reader(bytes);
    return presenter.load(reader, error);
}

TEST(FramePresenterState, TheTwoNewestDrawnRecordsRoundTrip) {
    Presenting p(false);
    p.commit(1, 1);
    p.commit(2, 1);
    p.commit(3, 1);
    // Values no commit would set, so the round trip shows they come from the saved state.
    p.probe().lastShownNumber() = 2;
    p.probe().lastBase() = -5;
    p.probe().latency() = 3;
    const std::vector<std::uint8_t> bytes = saved(p.presenter());

    FramePresenter loaded;
    FramePresenterProbe got{loaded};
    std::string error;
    ASSERT_TRUE(loadInto(loaded, bytes, error)) << error;
    // Only the two newest drawn records are saved, so record 1 is gone after loading, and saving
    // the loaded presenter gives the same bytes again.
    EXPECT_EQ(got.drawn()[0].record, nullptr);
    EXPECT_EQ(got.drawn()[1].record->number, 2u);
    EXPECT_EQ(got.drawn()[2].record->number, 3u);
    EXPECT_EQ(got.current(), got.drawn()[2].record);
    EXPECT_EQ(got.lastSealedNumber(), 3u);
    EXPECT_EQ(got.lastShownNumber(), 2u);
    EXPECT_EQ(got.lastBase(), -5);
    EXPECT_EQ(got.latency(), 3);
    EXPECT_EQ(saved(loaded), saved(p.presenter()));
}

TEST(FramePresenterState, AnUndrawnCurrentAndItsWritesRoundTrip) {
    Presenting p(false);
    p.commit(1, 1);
    p.commit(2, 1, Content::uploads);
    EXPECT_EQ(p.presenter().heldRecords().size(), 2u);
    FramePresenter loaded;
    FramePresenterProbe got{loaded};
    std::string error;
    ASSERT_TRUE(loadInto(loaded, saved(p.presenter()), error)) << error;
    EXPECT_EQ(got.current()->number, 2u);
    EXPECT_EQ(got.drawn()[2].record->number, 1u);
    ASSERT_EQ(got.undrawnWrites().size(), 1u);
    EXPECT_EQ(got.undrawnWrites()[0].rect, kBuffer);
    EXPECT_EQ(loaded.shownRecord(kBuffer), nullptr);
    const std::vector<const FrameRecord*> held = loaded.heldRecords();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0]->number, 1u);
    EXPECT_EQ(held[1]->number, 2u);
}

TEST(FramePresenterState, APieceThatFailsPartWayLeavesThePresenterAsItWas) {
    Presenting p(false);
    p.commit(1, 1);
    p.commit(2, 1, Content::uploads);
    std::vector<std::uint8_t> broken = saved(p.presenter());
    // Cutting the last 4 bytes leaves the records readable but the undrawn writes short.
    broken.resize(broken.size() - 4);  // its records read, its undrawn writes cut short
    Presenting other(false);
    other.commit(7, 1);
    other.commit(8, 1);
    const std::vector<std::uint8_t> before = saved(other.presenter());
    std::string error;
    EXPECT_FALSE(loadInto(other.presenter(), broken, error));
    EXPECT_EQ(error, "presenter: its state is truncated");
    // Saving again gives the same bytes as before the failed load, so nothing was applied part
    // way.
    EXPECT_EQ(saved(other.presenter()), before);
    EXPECT_EQ(other.probe().current()->number, 8u);
}

TEST(FramePresenterState, AStateSavedBeforeTheFirstSealLoadsAsNoFrameYet) {
    FramePresenter fresh;
    FramePresenter loaded;
    FramePresenterProbe got{loaded};
    std::string error;
    ASSERT_TRUE(loadInto(loaded, saved(fresh), error)) << error;
    EXPECT_EQ(got.current(), nullptr);
    EXPECT_TRUE(loaded.heldRecords().empty());
}

// A piece with no drawn record and an empty current, up to and including the undrawn count.
std::vector<std::uint8_t> pieceWithUndrawnCount(std::uint32_t count) {
    // The bytes are written in the order the load reads them; the undrawn count comes last so each
    // case can add or cut bytes after it.
    psx::platform::BlobWriter writer;
    writer.u8(0);
    writer.u8(0);
    FrameRecord{}.save(writer);
    for (int i = 0; i < 3; ++i) {
        writer.u8(0);
        writer.u64(0);
    }
    writer.u32(0);
    writer.u8(0);
    writer.u8(0);
    writer.u32(count);
    return writer.take();
}

TEST(FramePresenterState, BrokenPiecesNameTheirCause) {
    // With 50 undrawn writes declared, 40 bytes after the count fail as undecodable writes, while
    // 100 bytes get past that check and fail as truncated.
    std::vector<std::uint8_t> fortyLeft = pieceWithUndrawnCount(50);
    fortyLeft.resize(fortyLeft.size() + 40);
    std::vector<std::uint8_t> hundredLeft = pieceWithUndrawnCount(50);
    hundredLeft.resize(hundredLeft.size() + 100);
    std::vector<std::uint8_t> noCount = pieceWithUndrawnCount(0);
    // This cuts off the 4 bytes of the count itself.
    noCount.resize(noCount.size() - 4);
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {{3}, "presenter: its drawing record count does not decode"},
        {{}, "presenter: its drawing record count does not decode"},
        {{0, 1}, "presenter: the current record is held with no drawing record"},
        {fortyLeft, "presenter: its undrawn writes do not decode"},
        {noCount, "presenter: its undrawn writes do not decode"},
        {hundredLeft, "presenter: its state is truncated"},
    };
    for (const auto& c : cases) {
        FramePresenter presenter;
        std::string error;
        EXPECT_FALSE(loadInto(presenter, c.bytes, error));
        EXPECT_EQ(error, c.error);
    }
}

// Runs in a directory of its own, since the dump writes under the working directory.
struct InScratch {
    // The working directory moves into the scratch directory and goes back in the destructor.
    InScratch() : previous(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
    ~InScratch() { std::filesystem::current_path(previous); }
    testsupport::ScratchDirectory dir{"frame-presenter"};
    std::filesystem::path previous;
};

TEST(FramePresenterState, TheDumpNamesEachPictureAndStopsAtItsCap) {
    InScratch scratch;
    Presenting p(true);
    ScriptedReplay replay;
    p.runtime.replay = &replay;
    p.channels = "presentseq,fps60dump";
    p.commit(1, 2, Content::draws, 0);
    // A fence of 11 makes the next commit fence 12, so its interpolated and real pictures are
    // files 1 and 2 of f000012; shots[0] came from record 1.
    p.probe().fence() = 11;
    p.commit(2, 2, Content::draws, 2);
    ASSERT_EQ(p.render.shots.size(), 3u);
    EXPECT_EQ(p.render.shots[1], "scratch/framedump/f000012_0001_interp.png");
    EXPECT_EQ(p.render.shots[2], "scratch/framedump/f000012_0002_real.png");
    EXPECT_TRUE(std::filesystem::is_directory("scratch/framedump"));

    // At the cap the commit logs once, takes no shots, and sets the count to -1 to mark capture as
    // stopped.
    p.probe().dumpCount() = FramePresenter::kDumpCap;
    p.commit(3, 2, Content::draws, 4);
    EXPECT_EQ(testsupport::linesStartingWith(p.lines, "[fps60dump]"),
              Lines{"[fps60dump] cap (600 files) reached, capture stopped"});
    EXPECT_EQ(p.render.shots.size(), 3u);
    EXPECT_EQ(p.probe().dumpCount(), -1);

    p.channels = "presentseq";
    // With the channel off, the count goes back to 0, ready for a new series.
    p.commit(4, 1);  // the channel is off: a new series starts
    EXPECT_EQ(p.probe().dumpCount(), 0);
}

// Every file under the directory, links not followed.
std::vector<std::string> filesUnder(const std::filesystem::path& directory) {
    std::vector<std::string> files;
    // symlink_status looks at each entry itself, so a link counts as no file, and the default
    // iterator does not descend through directory links.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.symlink_status().type() == std::filesystem::file_type::regular) {
            files.push_back(entry.path().lexically_relative(directory).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Gives the present dump back to the player, as a process starts with it.
struct DumpOwnerReset {
    // dumpArmedBy is called on the class rather than on a presenter, so its owner outlives each
    // Presenting and must be handed back after each case.
    ~DumpOwnerReset() { FramePresenter::dumpArmedBy(FramePresenter::DumpOwner::player); }
};

// The debug server's dump goes beneath that server's directory, and never
// through a link to it or elsewhere; the dump the player turned on keeps
// scratch/framedump.
TEST(FramePresenterState, ADumpTurnedOnOverTheDebugServerStaysInItsDirectory) {
    namespace fs = std::filesystem;
    using psx::debug::LineSource;
    const struct {
        std::string setup;
        LineSource armedFrom;
        std::function<void(const fs::path& outside)> link;
        std::vector<std::string> written;  // the files of the working directory, and of the place outside
        std::vector<std::string> outside;
        std::string logged;
    } cases[] = {
        {"the server's dump",
         LineSource::http,
         [](const fs::path&) {},
         {"scratch/debug/framedump/f000001_0000_real.png"},
         {},
         ""},
        {"the server's dump, scratch/framedump a link out",
         LineSource::http,
         [](const fs::path& outside) { fs::create_directory_symlink(outside, "scratch/framedump"); },
         {"scratch/debug/framedump/f000001_0000_real.png"},
         {},
         ""},
        {"the server's dump, its directory a link out",
         LineSource::http,
         [](const fs::path& outside) { fs::create_directory_symlink(outside, "scratch/debug"); },
         {},
         {},
         "[fps60dump:error] scratch/debug/framedump goes through scratch/debug, a link, which is not followed; capture "
         "stopped"},
        {"the server's dump, its directory a link to the working directory",
         LineSource::http,
         [](const fs::path&) { fs::create_directory_symlink("..", "scratch/debug"); },
         {},
         {},
         "[fps60dump:error] scratch/debug/framedump goes through scratch/debug, a link, which is not followed; capture "
         "stopped"},
        {"the console's dump",
         LineSource::console,
         [](const fs::path&) {},
         {"scratch/framedump/f000001_0000_real.png"},
         {},
         ""},
        {"the console's dump keeps the player's link",
         LineSource::console,
         [](const fs::path& outside) { fs::create_directory_symlink(outside, "scratch/framedump"); },
         {},
         {"f000001_0000_real.png"},
         ""},
    };
    for (const auto& c : cases) {
        InScratch scratch;
        const testsupport::ScratchDirectory outside("frame-dump-outside");
        fs::create_directories("scratch");
        c.link(outside.path());
        Presenting p(false);
        p.render.writes = true;
        const DumpOwnerReset reset;
        // Arming over http sends the dump to scratch/debug/framedump and refuses any link on that
        // path; arming from the console keeps scratch/framedump and follows a link there.
        p.game->debugCommands.run(
            psx::debug::CommandArgs("debug fps60dump"), [](std::string_view) {}, c.armedFrom);
        p.channels = "fps60dump";
        // Fence 0 makes this commit's file f000001.
        p.probe().fence() = 0;
        p.commit(1, 1);
        EXPECT_EQ(testsupport::linesStartingWith(p.lines, "[fps60dump"), c.logged.empty() ? Lines{} : Lines{c.logged})
            << c.setup;
        if (!c.logged.empty()) {
            // After a refused dump, a later commit logs nothing more.
            p.commit(2, 1);
            EXPECT_EQ(testsupport::linesStartingWith(p.lines, "[fps60dump"), Lines{}) << "a stopped dump stays so";
        }
        EXPECT_EQ(filesUnder(scratch.dir.path()), c.written) << c.setup;
        EXPECT_EQ(filesUnder(outside.path()), c.outside) << c.setup;
    }
}

TEST(FramePresenterState, TheStabilityReportPrintsTheCountersInOrder) {
    FramePresenter presenter;
    // The counters are set directly so the report's order can be read off the expected line.
    FramePresenterProbe{presenter}.stats() = {
        .presents = 6, .inBetweens = 5, .withoutInBetween = 4, .repeats = 3, .backwards = 2, .stalled = 1};
    const Lines lines = captureLines("", [&] { presenter.reportStability(); });
    EXPECT_EQ(lines, Lines{"[playcheck] records: presents=6 in_betweens=5 without_in_between=4 repeats=3 "
                           "backwards=2 stalled=1"});
}

}  // namespace
