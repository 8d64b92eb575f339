/*
 * Checks HunkReader, which returns decoded CHD hunks from kSlots cache slots while kWorkers
 * background threads read ahead. Every answer is compared with a reference copy of each hunk,
 * decoded once per suite through a separate library handle. Each test gives the reader its own
 * handle plus a path from which the workers open images of their own. The tests cover hit and miss
 * reporting, correct bytes under sequential and random access with eviction, teardown while work
 * is in flight, workers that cannot open the image, and the signal masks the workers set.
 */
#include "psx/cd/HunkReader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "cd/test_discs.h"

namespace {

using psx::cd::HunkReader;

struct ChdCloser {
    // Lets unique_ptr close a library handle.
    void operator()(chd_file* handle) const { chd_close(handle); }
};
using ChdHandle = std::unique_ptr<chd_file, ChdCloser>;

ChdHandle openChd(const std::string& path) {
    chd_file* handle = nullptr;
    // Uses EXPECT because ASSERT cannot return a value; on failure the returned handle holds null.
    EXPECT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &handle), CHDERR_NONE) << path;
    return ChdHandle(handle);
}

// Every hunk of the image, decoded once through a handle of the test's own.
std::vector<cdtest::Bytes> referenceHunks(const std::string& path) {
    const ChdHandle handle = openChd(path);
    const chd_header* header = chd_get_header(handle.get());
    // Allocates one buffer of hunkbytes for each of totalhunks.
    std::vector<cdtest::Bytes> hunks(header->totalhunks, cdtest::Bytes(header->hunkbytes));
    for (std::uint32_t n = 0; n < header->totalhunks; ++n) {
        EXPECT_EQ(chd_read(handle.get(), n, hunks[n].data()), CHDERR_NONE);
    }
    return hunks;
}

class HunkReaderTest : public testing::Test {
protected:
    // Built once for the whole suite and held through a raw static pointer, which
    // TearDownTestSuite frees.
    static void SetUpTestSuite() { reference_ = new std::vector<cdtest::Bytes>(referenceHunks(path())); }
    static void TearDownTestSuite() { delete reference_; }
    static std::string path() { return cdtest::discs().data.string(); }

    // An ASSERT in this void helper returns only from the helper, so the test goes on to the next
    // hunk.
    void expectHunk(HunkReader& reader, std::uint32_t n) {
        const HunkReader::Lookup lookup = reader.hunk(n);
        ASSERT_NE(lookup.data, nullptr) << "hunk " << n;
        EXPECT_EQ(std::memcmp(lookup.data, (*reference_)[n].data(), (*reference_)[n].size()), 0) << "hunk " << n;
    }

    static std::vector<cdtest::Bytes>* reference_;
    // Each test's reader is a local of the test body, so it is destroyed before this handle
    // closes.
    ChdHandle handle_ = openChd(path());
};

std::vector<cdtest::Bytes>* HunkReaderTest::reference_ = nullptr;

TEST_F(HunkReaderTest, FirstRequestDecodesOnTheCallerAndARepeatIsAHit) {
    HunkReader reader(handle_.get(), path());
    // More than twice the slots, so a full walk must evict.
    ASSERT_GT(reader.hunkCount(), 2 * HunkReader::kSlots);
    const HunkReader::Lookup first = reader.hunk(0);
    // The first request is a miss that the calling thread decodes.
    EXPECT_FALSE(first.hit);
    const HunkReader::Lookup again = reader.hunk(0);
    EXPECT_TRUE(again.hit);
    // A hit returns the same slot pointer as the miss that filled it.
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(std::memcmp(first.data, (*reference_)[0].data(), reader.hunkBytes()), 0);
}

// Sequential and random requests race the workers' read-ahead, waits for
// hunks being decoded, claims of queued hunks and evictions; every answer
// must hold the right bytes. The thread checkers run this one.
TEST_F(HunkReaderTest, EveryAnswerHoldsTheHunkUnderSequentialAndRandomRequests) {
    HunkReader reader(handle_.get(), path());
    const std::uint32_t count = reader.hunkCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        expectHunk(reader, n);
    }
    // The fixed seed makes the sequence repeatable. Every third request also asks for the next
    // hunk, which may already be queued or being decoded by a worker.
    std::mt19937 random(7);
    for (int i = 0; i < 1500; ++i) {
        const std::uint32_t n = random() % count;
        expectHunk(reader, n);
        if (i % 3 == 0 && n + 1 < count) {
            expectHunk(reader, n + 1);
        }
    }
    for (std::uint32_t n = count - 20; n < count; ++n) {
        expectHunk(reader, n);
    }
}

TEST_F(HunkReaderTest, DestroyingWhileWorkersDecodeEndsThemAll) {
    // Each reader is destroyed right after one request near the start, the middle or the end; the
    // test passes only if the destructor returns.
    for (std::uint32_t start : {0u, 100u, 180u}) {
        HunkReader reader(handle_.get(), path());
        expectHunk(reader, start);
    }
}

TEST_F(HunkReaderTest, WorkersThatCannotOpenTheImageLeaveTheCallerDecoding) {
    cdtest::LogCapture log;
    {
        // The workers get a path that does not exist while the caller's handle is valid, so every
        // hunk must still decode on the caller.
        HunkReader reader(handle_.get(), "/nonexistent/disc.chd");
        for (std::uint32_t n = 0; n < 40; ++n) {
            expectHunk(reader, n);
        }
    }
    for (unsigned index = 0; index < HunkReader::kWorkers; ++index) {
        EXPECT_TRUE(log.contains(
            fmt::format("hunk worker {} cannot open /nonexistent/disc.chd; it decodes nothing ahead", index)));
    }
}

// The signal mask of every thread of this process but the calling one, from /proc.
std::vector<std::uint64_t> otherThreadsBlockedSignals() {
    std::vector<std::uint64_t> masks;
    // The calling thread's task directory is named by its thread id and is skipped.
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // SigBlk is a hex mask in which signal n is bit n − 1.
            if (line.rfind("SigBlk:", 0) == 0) {
                masks.push_back(std::stoull(line.substr(7), nullptr, 16));
            }
        }
    }
    return masks;
}

// A report of the watchdog must come from the main thread's stack, so the
// workers keep the asynchronous signals it handles away from themselves.
TEST_F(HunkReaderTest, WorkersBlockTheSignalsTheWatchdogHandles) {
    const std::uint64_t handled = 1ull << (SIGALRM - 1) | 1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1);
    HunkReader reader(handle_.get(), path());
    std::vector<std::uint64_t> masks;
    // Workers start asynchronously, so this polls every 5 ms for up to 5 s until kWorkers other
    // threads all block the three signals. It assumes the process has no threads other than the
    // caller and the workers.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        masks = otherThreadsBlockedSignals();
        if (masks.size() == HunkReader::kWorkers &&
            std::all_of(masks.begin(), masks.end(), [&](std::uint64_t mask) { return (mask & handled) == handled; })) {
            break;
        }
    }
    ASSERT_EQ(masks.size(), HunkReader::kWorkers);
    for (std::uint64_t mask : masks) {
        EXPECT_EQ(mask & handled, handled) << std::hex << mask;
    }
}

}  // namespace
