// The GPU pieces of a save state, each through its own load: the first byte
// picks the piece, the next four are a table head for a host-packet walk,
// the rest is the payload. A frame record or host packets that load must
// save the bytes they were loaded from; loaded host packets must survive a
// walk of any table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "keplin/little_endian.h"
#include "psx/frame/FramePresenter.h"
#include "psx/gpu/capture/Gp0RecordTap.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/record/TextureFeedback.h"

namespace {

using psx::platform::BlobReader;
using psx::platform::BlobWriter;

// The payload's bytes the reader took.
std::span<const std::uint8_t> consumed(std::span<const std::uint8_t> payload, const BlobReader& reader) {
    return payload.first(payload.size() - reader.remaining());
}

template <class Piece>
void expectSameBytes(const Piece& piece, std::span<const std::uint8_t> bytes) {
    BlobWriter writer;
    piece.save(writer);
    const std::vector<std::uint8_t> again = writer.take();
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    Core& core = fuzzing::machine().core;
    const std::uint32_t head = keplin::load_le32(data + 1);
    const std::span<const std::uint8_t> payload(data + 5, size - 5);
    BlobReader reader(payload);
    std::string error;
    switch (data[0] % 6) {
        case 0: {
            psx::present::FrameRecord record;
            if (record.load(reader, error)) {
                expectSameBytes(record, consumed(payload, reader));
            }
            break;
        }
        case 1: {
            psx::gpu::HostPackets packets;
            if (packets.load(reader, error)) {
                expectSameBytes(packets, consumed(payload, reader));
                packets.beginWalk(head);
                packets.endWalk(core);
            }
            break;
        }
        case 2: {
            psx::gpu::TextureFeedback feedback;
            (void)feedback.load(reader);
            break;
        }
        case 3: {
            psx::gpu::TapResume resume;
            (void)psx::gpu::Gp0RecordTap::read(reader, resume, error);
            break;
        }
        case 4: {
            psx::gpu::GpuDevice device;
            if (device.loadState(payload, head)) {
                device.gp0(0x28FFFFFF, {});
                for (std::uint32_t word : {0x00100010u, 0x00100040u, 0x00400010u, 0x00400040u}) {
                    device.gp0(word, {});
                }
                device.status(std::uint64_t{head} + 10'000);
            }
            break;
        }
        default: {
            psx::frame::FramePresenter presenter;
            (void)presenter.load(reader, error);
            break;
        }
    }
    return 0;
}
