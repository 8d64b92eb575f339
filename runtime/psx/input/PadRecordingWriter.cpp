/*
 * Keeps a recording file current with raw POSIX calls. open truncates the file and writes the
 * header. append writes phase and run records at the end and remembers where the last run's count
 * lies. rewriteRunCount then raises that count in place with pwrite. runCountAt_ and runFrames_
 * tie each extendedRun to the run last written, and after the first fault failed_ stops every
 * write.
 */
#include "psx/input/PadRecordingWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "psx/platform/BlobWriter.h"
#include "psx/platform/Fs.h"

namespace psx::input {

namespace {

constinit const keplin::Channel kPadrec{"padrec"};

// Loops until every byte is written: partial writes advance the pointer, EINTR retries, and an
// error or a zero-byte write fails.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// The writer owns the descriptor from open on, and closes it on every path, including an open that
// fails after the descriptor was obtained.
PadRecordingWriter::~PadRecordingWriter() { ::close(fd_); }

std::unique_ptr<PadRecordingWriter> PadRecordingWriter::open(const char* path, const CardIdentity& card,
                                                             std::string& error) {
    if (!Fs::ensureParentDirs(path)) {
        error = fmt::format("cannot create the directory for {}", path);
        return nullptr;
    }
    // A FIFO no program reads would hold the open for ever; one that a
    // program reads takes the recording as a file would.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = fmt::format("cannot create {}: {}", path,
                            errno == ENXIO ? "it is a FIFO that no program reads" : std::strerror(errno));
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<PadRecordingWriter> writer(new PadRecordingWriter(fd, path));
    psx::platform::BlobWriter header;
    PadRecording::putHeader(header, card);
    if (!writer->write(header.take())) {
        // The writer is marked failed and then destroyed with the null return, which closes the
        // descriptor.
        writer->fail("write");
        error = fmt::format("cannot write the header of {}", path);
        return nullptr;
    }
    return writer;
}

bool PadRecordingWriter::write(std::span<const std::uint8_t> bytes) {
    return !failed_ && writeAll(fd_, bytes.data(), bytes.size());
}

void PadRecordingWriter::fail(const char* what) {
    failed_ = true;
    keplin::error(kPadrec, "recording sink {} FAILED; frames after this point are not in the file", what);
}

// Example: for newSegment with the end at offset E, the P record takes 9 bytes and the run's count
// lands at E + 9 + 3 = E + 12; for newRun it lands at E + 3. The end comes from lseek(SEEK_CUR)
// because pwrite does not move the file offset.
bool PadRecordingWriter::append(PadFrame frame, PadAppend kind) {
    if (failed_) {
        return false;
    }
    if (kind == PadAppend::extendedRun) {
        return rewriteRunCount();
    }
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0) {
        fail("position query");
        return false;
    }
    psx::platform::BlobWriter records;
    std::int64_t countAt = end + static_cast<std::int64_t>(PadRecording::kRunCountOffset);
    if (kind == PadAppend::newSegment) {
        PadRecording::putPhase(records, frame.phase);
        countAt += static_cast<std::int64_t>(PadRecording::kPhaseRecordBytes);
    }
    PadRecording::putRun(records, {frame.mask, 1});
    // The count's place is recorded before the write; if the write fails, failed_ keeps
    // rewriteRunCount from ever using it.
    runCountAt_ = countAt;
    runFrames_ = 1;
    if (!write(records.take())) {
        fail("write");
        return false;
    }
    return true;
}

// The count is written at its own place, leaving the end of the file where
// the next record goes.
bool PadRecordingWriter::rewriteRunCount() {
    // runFrames_ starts at 1 for each new run and must track recording_'s count for that run,
    // because the whole count is rewritten, not added to.
    ++runFrames_;
    std::uint8_t count[4];
    keplin::store_le32(count, runFrames_);
    if (::pwrite(fd_, count, sizeof count, runCountAt_) != static_cast<ssize_t>(sizeof count)) {
        fail("write");
        return false;
    }
    return true;
}

}  // namespace psx::input
