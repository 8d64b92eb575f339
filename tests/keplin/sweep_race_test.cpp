// The temporary sweep removes only the file it looked at. Between its look
// at an entry and its removal it opens the entry; this binary's own open(),
// which the library linked into it calls, can first rename another file over
// that entry, as a program working in the same folder might at that moment.
// Unarmed, it passes every call on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "keplin/platform.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The entry whose next open swaps another file in; empty: none.
std::string swapAt;
std::string swapIn;

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (!swapAt.empty() && swapAt == path) {
        swapAt.clear();
        ::syscall(SYS_renameat, AT_FDCWD, swapIn.c_str(), AT_FDCWD, path);
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

TEST(TemporarySweep, AnEntrySwappedForAnotherFileBetweenTheLookAndTheRemovalIsKept) {
    const testsupport::ScratchDirectory dir{"keplin-sweep"};
    const fs::path swapped = dir / "card.mcr.orvanta-tmp.aB3dE9";
    const fs::path abandoned = dir / "card.mcr.orvanta-tmp.Zz0011";
    for (const fs::path& temporary : {swapped, abandoned}) {
        std::ofstream(temporary) << "a dead writer's";
    }
    // Past the grace by the clock that dates a file's making.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const fs::path other = dir / "other";
    std::ofstream(other) << "another file";
    swapAt = swapped.string();
    swapIn = other.string();

    keplin::platform::remove_stale_temporaries(dir / "card.mcr");
    EXPECT_TRUE(swapAt.empty()) << "the sweep opened the entry";
    EXPECT_EQ(testsupport::readText(swapped), "another file") << "the file swapped in is kept";
    EXPECT_FALSE(fs::exists(abandoned)) << "a dead writer's temporary left as it was looked at is removed";
}

}  // namespace
