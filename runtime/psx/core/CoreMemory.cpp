
/*
 * Gives Core its guest memory paths. Device reads and writes can pass through an optional
 * side-effect journal, so that a re-run replays recorded reads and writes go through only when the
 * journal admits them. Byte and C-string reads use one host pointer when the whole span has one,
 * else go a byte at a time through mem_r8. Each RAM store is first booked with the vertex-place
 * tracker, the write rollback, OT attribution and the owner ledger, then copied, then announced as
 * an executable write. keepStores marks spans that the newest rollback run must not undo.
 */
#include "cpu/ImageCatalog.h"
#include "cpu/SideEffectJournal.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/platform/io_peripheral.h"

namespace {

constinit const keplin::Channel kOtAttr{"otattr"};

}  // namespace

// Refuses a zero length and any address whose physical form has a bit of 0x1F800000 set. The mask
// then drops any remaining bits at or above the RAM size, so addresses differing only in those
// bits give the same offset. The result is a range of RAM offsets, not guest addresses.
std::optional<psx::core::GuestAddressRange> Core::mappedMainRamRange(unsigned address, unsigned length) const {
    const std::uint32_t physical = psx::core::physicalOf(address);
    if (length == 0 || (physical & 0x1F800000) != 0) {
        return std::nullopt;
    }
    const std::uint32_t offset = physical & (kRamBytes - 1);
    // The sum is taken in 64 bits so that a length near 2^32 cannot wrap past the check.
    if (std::uint64_t{offset} + length > kRamBytes) {
        return std::nullopt;
    }
    return psx::core::GuestAddressRange{offset, offset + length};
}

unsigned Core::deviceRead(unsigned address, unsigned width) {
    if (sideEffectJournal == nullptr) {
        return io_read(address, width);
    }
    // A sandboxed re-run may still read the clocks: they are emulated time, not a device.
    if (sideEffectJournal->mode() == psx::cpu::SideEffectMode::discarded && psx::platform::readsGuestClock(address)) {
        return io_read(address, width);
    }
    // When the journal holds a value for this read, it is returned and the device is not touched
    // again.
    if (const std::optional<std::uint32_t> replayed = sideEffectJournal->replayDeviceRead(address, width)) {
        return *replayed;
    }
    // A live read is recorded so that a later replay sees the same value.
    const unsigned value = io_read(address, width);
    sideEffectJournal->recordDeviceRead(address, width, value);
    return value;
}

void Core::deviceWrite(unsigned address, unsigned value, unsigned width) {
    // When the journal refuses the write, it is dropped without reaching the device.
    if (sideEffectJournal != nullptr && !sideEffectJournal->admitDeviceWrite(address, width, value)) {
        return;
    }
    io_write(address, value, width);
}

void Core::readBytes(unsigned address, std::span<unsigned char> out) {
    if (out.empty()) {
        return;
    }
    if (const unsigned char* p = host_ptr({address, static_cast<std::uint32_t>(out.size())})) {
        std::memcpy(out.data(), p, out.size());
        return;
    }
    // Slow path for spans with no single host pointer: each byte goes through mem_r8 on its own.
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<unsigned char>(mem_r8(address + static_cast<unsigned>(i)));
    }
}

// Copies at most capacity - 1 characters and always terminates, returning the length without the
// terminator. For example, capacity 4 and guest "hello" give "hel" and 3. With capacity 0 the
// buffer is not written.
std::size_t Core::readCString(unsigned address, char* buffer, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    std::size_t length = 0;
    while (length + 1 < capacity) {
        const auto c = static_cast<char>(mem_r8(address + static_cast<unsigned>(length)));
        if (c == '\0') {
            break;
        }
        buffer[length++] = c;
    }
    buffer[length] = '\0';
    return length;
}

// Every tracker that must see guest writes is told here. A store that a
// speculative redraw will undo is journalled only: it is neither attributed
// nor stamped nor announced to the recompiler.
bool Core::bookStore(unsigned char* p, psx::core::GuestSpan span) {
    if (vertexPlaces.tablesExist()) {
        // Tests whether the span leaves its aligned word: address low bits 2 with length 3 give 2
        // + 3 = 5, so two words are touched and the whole span is forgotten. Otherwise only the
        // one word can hold a vertex place.
        if ((span.address & 3) + span.length >= 5) {
            vertexPlaces.forgetSpan(span.address, span.length);
        } else if (const std::optional<unsigned> word = psx::cpu::VertexPlaces::index(span.address)) {
            if (vertexPlaces.placed(*word)) {
                vertexPlaces.unplace(*word);
            }
        }
    }
    // note must run before the bytes change, because it saves the bytes being replaced. A false
    // result means some run will undo this store, so the later trackers are skipped.
    if (p != nullptr && writeRollback.active() && !writeRollback.note(p, span.length)) {
        return false;
    }
    if (kOtAttr.enabled() || renderSubstrate.otAttr.armed()) {
        OtAttr::trackStoreSlow(this, span);
    }
    ownerLedger.noteStore(span);
    return true;
}

void Core::notifyStore(psx::core::GuestSpan span, psx::cpu::ExecutableWriteSource source) {
    psx::cpu::notifyExecutableWrite(*this, {span.address, span.address + span.length}, source);
}

void Core::mem_write(unsigned address, std::span<const unsigned char> bytes, psx::cpu::ExecutableWriteSource source) {
    if (bytes.empty()) {
        return;
    }
    const psx::core::GuestSpan span{address, static_cast<std::uint32_t>(bytes.size())};
    if (unsigned char* p = host_ptr(span)) {
        if (storeWatch.armed()) {
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                storeWatch.observe(*this, {address + static_cast<unsigned>(i), bytes[i], 1});
            }
        }
        // Booking happens before the copy so the rollback saves the old bytes. The notice is sent
        // only for stores that will not be undone.
        const bool booked = bookStore(p, span);
        std::memcpy(p, bytes.data(), bytes.size());
        if (booked) {
            notifyStore(span, source);
        }
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        mem_w8_unnotified(address + static_cast<unsigned>(i), bytes[i]);
    }
    // One notice covers the whole span rather than one per byte.
    notifyStore(span, source);
}

// Aborts the process when the span has no host storage. The keep only takes effect while a
// rollback run is armed, since WriteRollback::keep ignores calls when none is.
void Core::keepStores(psx::core::GuestSpan span) {
    const unsigned char* p = host_ptr(span);
    if (p == nullptr) {
        keplin::fatal("redraw", "kept span 0x{:08X}+0x{:X} is not guest storage", span.address, span.length);
    }
    writeRollback.keep(p, p + span.length);
    vertexPlaces.keepPlaces(span.address, span.length);
}
