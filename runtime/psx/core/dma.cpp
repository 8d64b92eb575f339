/*
 * Emulates the DMA controller's register file and channel transfers. writeRegister decodes a guest
 * store. A CHCR store with the start bit set runs the GPU, CD, SPU or ordering-table transfer to
 * the end on the spot, and finishChannel then clears the start bit and reports the completion
 * through completeChannel. The two MDEC channels work differently: their start functions only load
 * a cursor and a word count and call Core::mdec_dma_pump, which moves words as the decoder allows
 * and completes each channel when its count reaches zero. Reads of an MDEC CHCR pump again while a
 * transfer is pending. RAM writes go through mem_w32_unnotified, so each transfer then revokes
 * translated code over the bytes it wrote, split where the range wraps past the end of RAM.
 */
#include "psx/core/dma.h"

#include <algorithm>
#include <optional>

#include "cpu/ImageCatalog.h"
#include "keplin/log.h"
#include "psx/audio/spu_kit.h"
#include "psx/cd/CdController.h"
#include "psx/cd/log_channels.h"
#include "psx/core/Core.h"
#include "psx/core/code_module.h"
#include "psx/gpu/ports/gpu_ports.h"
#include "psx/hle/Hle.h"
#include "psx/movie/MdecDevice.h"

namespace psx::dma {
namespace {

using psx::cpu::ExecutableWriteSource;

constinit const keplin::Channel kDmaIrq{"dmairq"};
constinit const keplin::Channel kMdecDma{"mdecdma"};
constinit const keplin::Channel kSpuDma{"spudma"};

// Channel n's MADR, BCR and CHCR sit at kChannelBase + 16*n, so channel 4 (SPU) starts at
// 0x1F8010C0; channel 6 equals kChannelBase + 0x60 and is decoded separately through kOtcBase.
constexpr unsigned kChannelBase = 0x1F801080;
constexpr unsigned kOtcBase = 0x1F8010E0;
constexpr unsigned kDpcr = 0x1F8010F0;
constexpr unsigned kDicr = 0x1F8010F4;

constexpr std::uint32_t kRamWords = Core::kRamBytes / 4;
// Keeps bits 2-20 of an address: a word-aligned offset below 0x200000, used to wrap every per-word
// RAM access of a transfer.
constexpr std::uint32_t kRamWordMask = 0x1FFFFC;

// CHCR bit 0: the transfer reads main RAM (else it writes it).
constexpr std::uint32_t kChcrFromRam = 1u << 0;

// DICR: bit 15 forces the master flag, bits 16-22 enable channels' flags,
// bit 23 is the master enable, bits 24-30 are the channels' flags, bit 31 the master flag.
constexpr std::uint32_t kDicrForce = 1u << 15;
constexpr unsigned kDicrEnableShift = 16;
constexpr std::uint32_t kDicrMasterEnable = 1u << 23;
constexpr unsigned kDicrFlagShift = 24;
constexpr std::uint32_t kDicrChannelBits = 0x7F;
constexpr std::uint32_t kDicrMasterFlag = 1u << 31;

// A linked-list node header: word count in the top byte, next node below it.
constexpr unsigned kNodeCountShift = 24;
constexpr std::uint32_t kNodeLinkBits = 0xFFFFFF;
// The end test compares the 24 link bits; masking the link with kRamWordMask first would turn this
// marker into 0x1FFFFC, which is why chainWords tests kNodeLinkBits separately.
constexpr std::uint32_t kNodeEndMarker = 0xFFFFFF;

// The MDEC status register and the bits the pump reads.
constexpr unsigned kMdecStatus = 0x1F801824;
constexpr std::uint32_t kMdecStatusInCommand = 1u << 29;
constexpr std::uint32_t kMdecStatusOutputEmpty = 1u << 31;
constexpr std::uint32_t kMdecStatusInCounterBits = 0xFFFF;

// The BIOS event an SPU transfer completes.
constexpr unsigned kSpuDmaEventClass = 0xF0000009;
constexpr unsigned kSpuDmaEventSpec = 0xFFFFFFFF;

// Values are channel indices into core.dma.channels and also the bit positions in DICR's enable
// and flag fields; channel 5 has no entry.
enum Channel : unsigned {
    kMdecIn = 0,
    kMdecOut = 1,
    kGpu = 2,
    kCdrom = 3,
    kSpu = 4,
    kOtc = 6
};
// Index of a register word inside a channel's 16-byte block (offset >> 2); offset 12 is never
// decoded.
enum Word : unsigned {
    kMadr = 0,
    kBcr = 1,
    kChcr = 2
};

struct ChannelWord {
    unsigned channel;
    Word word;
};

// Channels 0-4 and 6 at their word addresses; channel 5 (PIO) and the fourth
// word of each channel are not claimed.
std::optional<ChannelWord> channelWordAt(unsigned physical) {
    // Unaligned addresses are not channel registers, so byte or halfword accesses that are not on
    // a word boundary fall through to other devices.
    if ((physical & 3) != 0) {
        return std::nullopt;
    }
    // Only the three words 0x1F8010E0-0x1F8010EB belong to channel 6; 0x1F8010E8, for example,
    // gives word 2 (CHCR).
    if (physical >= kOtcBase && physical < kOtcBase + 12) {
        return ChannelWord{kOtc, static_cast<Word>((physical - kOtcBase) >> 2)};
    }
    // Covers channels 0-4 only, so channel 5's block 0x1F8010D0-0x1F8010DF is left unclaimed.
    if (physical < kChannelBase || physical >= kChannelBase + 5 * 16) {
        return std::nullopt;
    }
    const unsigned offset = (physical - kChannelBase) & 15;
    if (offset == 12) {
        return std::nullopt;
    }
    // For 0x1F8010A8 the offset from the base is 0x28: channel 0x28 >> 4 = 2 and word 8 >> 2 = 2,
    // the GPU's CHCR.
    return ChannelWord{(physical - kChannelBase) >> 4, static_cast<Word>(offset >> 2)};
}

// Returns a reference into the channel so writeRegister can assign in place; word 2 is the only
// case left for CHCR.
std::uint32_t& channelWord(Core& core, ChannelWord at) {
    DmaChannel& channel = core.dma.channels[at.channel];
    return at.word == kMadr ? channel.madr : at.word == kBcr ? channel.bcr : channel.chcr;
}

std::uint32_t laneMask(psx::core::GuestStore store) {
    if (store.width >= 4) {
        return 0xFFFFFFFF;
    }
    const std::uint32_t lanes = store.width == 2 ? 0xFFFF : 0xFF;
    // A halfword store at an address ending in 2 covers lanes 0xFFFF << 16 = 0xFFFF0000.
    return lanes << (8 * (store.address & 3));
}

std::uint32_t laneValue(psx::core::GuestStore store) {
    // Moves the stored value into the lanes laneMask selects; callers AND the two together,
    // because upper bits in value are not cleared here.
    return store.width >= 4 ? store.value : store.value << (8 * (store.address & 3));
}

std::uint32_t armedMask(std::uint32_t dicr) {
    // The channel enables count only while bit 23 is on: DICR 0x00840000 gives (0x84) & 0x7F =
    // 0x04, so only channel 2 is armed.
    return (dicr & kDicrMasterEnable) != 0 ? (dicr >> kDicrEnableShift) & kDicrChannelBits : 0;
}

// RAM bytes [first, first + bytes) as one or two physical ranges: a transfer
// that runs off the end of main RAM wraps to its start.
template <typename Visit>
void forEachRamPiece(std::uint32_t first, std::uint64_t bytes, Visit visit) {
    if (bytes == 0) {
        return;
    }
    // The start is folded into RAM first. With a 0x200000-byte RAM, start 0x1FFFF8 and 16 bytes
    // visit [0x1FFFF8, 0x200000) and then [0, 8).
    first &= Core::kRamBytes - 1;
    const std::uint64_t head = std::min<std::uint64_t>(bytes, Core::kRamBytes - first);
    visit(psx::core::GuestAddressRange{first, static_cast<std::uint32_t>(first + head)});
    if (head < bytes) {
        visit(psx::core::GuestAddressRange{0, static_cast<std::uint32_t>(bytes - head)});
    }
}

// Revokes translated code over the RAM bytes a transfer wrote.
void notifyRamWrite(Core& core, std::uint32_t first, std::uint64_t bytes, ExecutableWriteSource source) {
    // Each wrapped piece is revoked separately, so code at both ends of RAM is invalidated.
    forEachRamPiece(first, bytes,
                    [&](psx::core::GuestAddressRange piece) { psx::cpu::notifyExecutableWrite(core, piece, source); });
}

// A CD landing may hold code; the code-module service decides, per RAM piece.
void publishCdLanding(Core& core, std::uint32_t first, std::uint64_t bytes) {
    forEachRamPiece(first, bytes,
                    [&](psx::core::GuestAddressRange piece) { psx::code_module::publishLanding(core, piece); });
}

void finishChannel(Core& core, unsigned channel) {
    // The start bit is cleared before completion is reported, so a guest polling CHCR sees the
    // channel idle by the time DICR's flag is raised.
    core.dma.channels[channel].chcr &= ~kChcrStart;
    completeChannel(core, channel);
}

void startMdecIn(Core& core) {
    const DmaChannel& channel = core.dma.channels[kMdecIn];
    const std::uint32_t words = blockWords(channel.bcr);
    keplin::debug(kMdecDma, "DMA0(in)  start madr={:08X} bcr={:08X} words={}", channel.madr, channel.bcr, words);
    // The MDEC-in channel stays started after this returns; completeFinishedMdecChannels clears
    // CHCR's start bit only once mdecInRemaining reaches zero.
    core.dma.mdecInCursor = channel.madr & 0xFFFFFC;
    core.dma.mdecInRemaining = static_cast<std::int32_t>(words);
    // Resetting the pump state clears lastDeferralKey and wedgeReported, so each new transfer logs
    // its stalls and wedge afresh.
    core.mdecPump = {};
    core.mdec_dma_pump();
}

void startMdecOut(Core& core) {
    const DmaChannel& channel = core.dma.channels[kMdecOut];
    const std::uint32_t words = blockWords(channel.bcr);
    keplin::debug(kMdecDma, "DMA1(out) start madr={:08X} bcr={:08X} words={} canread={}", channel.madr, channel.bcr,
                  words, MDEC_DMACanRead());
    // Unlike the input cursor this keeps the low two bits; pumpMdecOutput masks each written
    // address to a word-aligned RAM offset.
    core.dma.mdecOutCursor = channel.madr & 0xFFFFFF;
    core.dma.mdecOutRemaining = static_cast<std::int32_t>(words);
    core.mdecPump = {};
    core.mdec_dma_pump();
}

void stopMdec(Core& core, unsigned channel) {
    // Runs when the guest clears the start bit. Zeroing the count stops the pump moving words, and
    // because the start bit is already clear, completeFinishedMdecChannels raises no completion
    // for the abandoned transfer.
    std::int32_t& remaining = channel == kMdecIn ? core.dma.mdecInRemaining : core.dma.mdecOutRemaining;
    if (remaining <= 0) {
        return;
    }
    keplin::debug(kMdecDma, "{} forced stop: {} word(s) abandoned", channel == kMdecIn ? "DMA0(in) " : "DMA1(out)",
                  remaining);
    remaining = 0;
}

void startGpu(Core& core) {
    const DmaChannel& channel = core.dma.channels[kGpu];
    const std::uint32_t blockSize = channel.bcr & 0xFFFF;
    const bool fromRam = (channel.chcr & kChcrFromRam) != 0;
    // Mode 2 walks a linked list from MADR. Mode 1 moves BCR's block count times its block size.
    // Any other mode moves a single block of the low-half size.
    switch (syncMode(channel.chcr)) {
        case 2:
            psx::gpu::dma2LinkedList(core, channel.madr);
            break;
        case 1: {
            // Computed in 64 bits because 0xFFFF blocks of 0xFFFF words times 4 exceeds 32 bits.
            // For example, BCR 0x00040010 gives 4 * 16 * 4 = 256 bytes, and the result is capped
            // at RAM size.
            const std::uint64_t bytes = std::uint64_t{channel.bcr >> 16} * blockSize * 4;
            psx::gpu::dma2Block(
                core, {channel.madr, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, Core::kRamBytes))},
                blockSize, fromRam);
            break;
        }
        default:
            psx::gpu::dma2Block(core, {channel.madr, blockSize * 4}, blockSize, fromRam);
            break;
    }
    finishChannel(core, kGpu);
}

void transferCdChain(Core& core, psx::cd::CdController& controller) {
    DmaChannel& channel = core.dma.channels[kCdrom];
    std::uint32_t after = 0;
    bool refused = false;
    // The whole list is sized before anything is written. A refused list returns 0 words, so the
    // loop below does nothing and MADR stays where it was.
    const std::uint32_t total = chainWords(core, channel.madr, &after, &refused);
    std::uint32_t node = channel.madr & kRamWordMask;
    std::uint32_t remaining = total;
    for (unsigned visited = 0; remaining > 0 && visited < kChainWordCap; ++visited) {
        const std::uint32_t header = core.mem_r32(node);
        // A node's count is clipped to what chainWords totalled, so the walk cannot write more
        // than the pre-walk accepted.
        const std::uint32_t words = std::min(header >> kNodeCountShift, remaining);
        // dmaRead returns how many words came from the sector FIFO; the log treats the remaining
        // words of the node as zeros supplied by the controller.
        const unsigned fifo = controller.dmaRead(core.dmaStaging.data(), words);
        // Node data follows its one-word header, so words land at node+4 onward and the header
        // itself is left untouched.
        const std::uint32_t data = node + 4;
        for (std::uint32_t i = 0; i < words; ++i) {
            core.mem_w32_unnotified((data + 4 * i) & kRamWordMask, core.dmaStaging[i]);
        }
        notifyRamWrite(core, data, std::uint64_t{words} * 4, ExecutableWriteSource::dma);
        // Done after the revoke, so a landing that holds code can be published as a new image over
        // freshly invalidated RAM.
        publishCdLanding(core, data, std::uint64_t{words} * 4);
        keplin::debug(psx::cd::channel::kCdc,
                      "DMA3 chain node 0x{:08X}: {} words, FIFO {} + controller-zero {} (head LBA {})",
                      node | 0x80000000, words, fifo, words - fifo, controller.headLba());
        remaining -= words;
        if ((header & kNodeLinkBits) == kNodeEndMarker) {
            break;
        }
        node = header & kRamWordMask;
    }
    if (!refused) {
        // On success MADR points just past the last node's data, where chainWords left madrAfter.
        channel.madr = after;
        keplin::debug(psx::cd::channel::kCdc, "DMA3 chain {} words, MADR advanced to 0x{:08X}", total,
                      after | 0x80000000);
    }
}

void transferCdBlock(Core& core, psx::cd::CdController& controller) {
    const DmaChannel& channel = core.dma.channels[kCdrom];
    const std::uint32_t words = blockWords(channel.bcr);
    const std::uint32_t destination = channel.madr & kRamWordMask;
    unsigned fifo = 0;
    // The destination is written in chunks of the staging buffer's size. Only the first chunk is
    // requested from the controller; each later chunk is zero-filled before it is written.
    for (std::uint32_t done = 0; done < words;) {
        const std::uint32_t chunk = std::min<std::uint32_t>(words - done, Core::kDmaStagingWords);
        if (done == 0) {
            fifo = controller.dmaRead(core.dmaStaging.data(), chunk);
        } else {
            std::fill_n(core.dmaStaging.begin(), chunk, 0u);
        }
        for (std::uint32_t i = 0; i < chunk; ++i) {
            core.mem_w32_unnotified((destination + 4 * (done + i)) & kRamWordMask, core.dmaStaging[i]);
        }
        done += chunk;
    }
    notifyRamWrite(core, destination, std::uint64_t{words} * 4, ExecutableWriteSource::dma);
    publishCdLanding(core, destination, std::uint64_t{words} * 4);
    keplin::debug(psx::cd::channel::kCdc, "DMA3 {} words -> 0x{:08X}: FIFO {} + controller-zero {} (head LBA {})",
                  words, destination | 0x80000000, fifo, words - fifo, controller.headLba());
}

void startCd(Core& core) {
    // Without attached devices the channel completes at once without writing RAM.
    if (!core.devices.attached()) {
        return finishChannel(core, kCdrom);
    }
    if (syncMode(core.dma.channels[kCdrom].chcr) == 2) {
        transferCdChain(core, *core.devices.cdController);
    } else {
        transferCdBlock(core, *core.devices.cdController);
    }
    // The start bit is cleared and irqStatLatch is called before completeChannel, in that order,
    // rather than through finishChannel.
    core.dma.channels[kCdrom].chcr &= ~kChcrStart;
    core.irqStatLatch();
    completeChannel(core, kCdrom);
}

bool looksLikeCodeReturnAddress(std::uint32_t value) {
    // Accepts a word-aligned value in 0x80000000-0x801FFFFF whose bits 13-20 lie in [0x1E000,
    // 0x81FFF]: 0x80030010 gives 0x30000 and passes, while 0x80012344 gives 0x12000 and fails.
    const std::uint32_t window = value & 0x1FE000;
    return value >= 0x80000000 && value <= 0x801FFFFF && (value & 3) == 0 && window >= 0x1E000 && window <= 0x81FFF;
}

// Which guest code asked for a big upload (a sound bank): the return
// addresses found on the guest stack.
void logVabCallerChain(Core& core) {
    keplin::Line line;
    line.append("  [vab-caller-chain]");
    const std::uint32_t sp = core.gpr(Core::kRegSp);
    // Scans at most 512 stack words upward from SP and stops at the first word outside mapped main
    // RAM, printing every candidate on one info line.
    for (unsigned i = 0; i < 512; ++i) {
        const std::uint32_t address = sp + 4 * i;
        if (!core.mappedMainRamRange(address, 4)) {
            break;
        }
        const std::uint32_t value = core.mem_r32(address);
        if (looksLikeCodeReturnAddress(value)) {
            line.add(" {:08X}", value);
        }
    }
    line.flush(keplin::Level::info, kSpuDma.name());
}

void startSpu(Core& core) {
    const DmaChannel& channel = core.dma.channels[kSpu];
    const std::uint32_t words = blockWords(channel.bcr);
    const std::uint32_t address = channel.madr & kRamWordMask;
    if ((channel.chcr & kChcrFromRam) != 0) {
        keplin::debug(kSpuDma, "RAM 0x{:08X} -> SPU 0x{:06X}  {} words ({} B)  pc={:08X}", address | 0x80000000,
                      core.dma.spuTransferAddress, words, std::uint64_t{words} * 4, core.pc());
        // The caller chain is logged only for uploads of 20001 words or more, and only when the
        // spudma channel is enabled.
        if (words >= 20001 && kSpuDma.enabled()) {
            logVabCallerChain(core);
        }
        for (std::uint32_t done = 0; done < words;) {
            const std::uint32_t chunk = std::min<std::uint32_t>(words - done, Core::kDmaStagingWords);
            for (std::uint32_t i = 0; i < chunk; ++i) {
                core.dmaStaging[i] = core.mem_r32((address + 4 * (done + i)) & kRamWordMask);
            }
            psx::audio::spu::dmaWrite(core.dmaStaging.data(), static_cast<int>(chunk));
            done += chunk;
        }
    } else {
        for (std::uint32_t done = 0; done < words;) {
            const std::uint32_t chunk = std::min<std::uint32_t>(words - done, Core::kDmaStagingWords);
            // dmaRead may return fewer words than asked. Only those are written, yet done still
            // advances by the full chunk, leaving the rest of that chunk's RAM as it was.
            const int read = psx::audio::spu::dmaRead(core.dmaStaging.data(), static_cast<int>(chunk));
            for (int i = 0; i < read; ++i) {
                core.mem_w32_unnotified((address + 4 * (done + static_cast<std::uint32_t>(i))) & kRamWordMask,
                                        core.dmaStaging[static_cast<std::size_t>(i)]);
            }
            done += chunk;
        }
        // The revoke covers the whole requested range, including any words dmaRead did not supply.
        notifyRamWrite(core, address, std::uint64_t{words} * 4, ExecutableWriteSource::dma);
    }
    finishChannel(core, kSpu);
    if (core.devices.attached()) {
        // The BIOS event is delivered after the channel has completed and its start bit is
        // cleared.
        core.devices.hle->deliverEvent(kSpuDmaEventClass, kSpuDmaEventSpec);
    }
}

// Ordering-table clear: a list of empty entries, each linking to the one
// below it, ending in the end marker. Addresses wrap within main RAM.
void startOtc(Core& core) {
    const DmaChannel& channel = core.dma.channels[kOtc];
    // A block size of zero means 0x10000 entries.
    const std::uint32_t entries = (channel.bcr & 0xFFFF) == 0 ? 0x10000 : channel.bcr & 0xFFFF;
    const std::uint32_t top = channel.madr & kRamWordMask;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t entry = (top - 4 * i) & kRamWordMask;
        // Each entry holds the address of the entry below it and the last holds the end marker.
        // MADR 0x100010 with 3 entries writes 0x10000C, 0x100008 and then 0xFFFFFF at 0x100008.
        const std::uint32_t value = i == entries - 1 ? kNodeEndMarker : (entry - 4) & kRamWordMask;
        core.mem_w32_unnotified(entry, value);
    }
    // The lowest written entry is top + 4 - 4*entries (0x100008 in the example). If that
    // underflows, forEachRamPiece folds it back into RAM and splits the range.
    notifyRamWrite(core, top + 4 - 4 * entries, std::uint64_t{entries} * 4, ExecutableWriteSource::dma);
    finishChannel(core, kOtc);
}

void chcrWritten(Core& core, unsigned channel) {
    // A CHCR store without the start bit starts nothing; for the MDEC channels it abandons a
    // running transfer.
    if ((core.dma.channels[channel].chcr & kChcrStart) == 0) {
        if (channel == kMdecIn || channel == kMdecOut) {
            stopMdec(core, channel);
        }
        return;
    }
    switch (channel) {
        case kMdecIn:
            startMdecIn(core);
            break;
        case kMdecOut:
            startMdecOut(core);
            break;
        case kGpu:
            startGpu(core);
            break;
        case kCdrom:
            startCd(core);
            break;
        case kSpu:
            startSpu(core);
            break;
        case kOtc:
            startOtc(core);
            break;
        default:
            break;
    }
}

}  // namespace

std::uint32_t blockWords(std::uint32_t bcr) {
    // A BCR below 0x10001 counts as one block, so 0x00000010 moves 16 words and 0x00020010 moves
    // 32. A zero low half yields zero words.
    const std::uint64_t blocks = bcr < 0x10001 ? 1 : bcr >> 16;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks * (bcr & 0xFFFF), kRamWords));
}

std::uint32_t dicrWithMaster(std::uint32_t dicr) {
    const bool forced = (dicr & kDicrForce) != 0;
    const bool flagged = (armedMask(dicr) & (dicr >> kDicrFlagShift) & kDicrChannelBits) != 0;
    // Bit 31 is rebuilt on each read and never kept. For example, 0x04840000 has channel 2 both
    // flagged and armed, so it reads 0x84840000.
    return (dicr & ~kDicrMasterFlag) | (forced || flagged ? kDicrMasterFlag : 0);
}

std::uint32_t storeDicr(std::uint32_t old, psx::core::GuestStore store) {
    constexpr std::uint32_t kWritable = 0x00FF803F;  // bits 0-5, 15 and 16-23
    constexpr std::uint32_t kFlags = kDicrChannelBits << kDicrFlagShift;
    const std::uint32_t mask = laneMask(store);
    const std::uint32_t value = laneValue(store) & mask;
    // Only writable bits in the written lanes are replaced. A byte store of 0x04 to DICR+3
    // replaces nothing, since kWritable has no top-byte bits, but it clears flag bit 26.
    std::uint32_t dicr = (old & ~(kWritable & mask)) | (value & kWritable);
    dicr &= ~(value & kFlags);
    return dicr;
}

std::uint32_t chainWords(Core& core, std::uint32_t madr, std::uint32_t* madrAfter, bool* refused) {
    const std::uint32_t start = madr & kRamWordMask;
    *refused = false;
    *madrAfter = start;
    std::uint32_t total = 0;
    std::uint32_t node = start;
    // Visits at most kChainWordCap nodes. A self-link counts as the end. Longer cycles are bounded
    // only by this visit limit and the word ceiling; hitting the visit limit returns the words
    // seen with madrAfter left at start.
    for (unsigned visited = 0; visited < kChainWordCap; ++visited) {
        const std::uint32_t header = core.mem_r32(node);
        const std::uint32_t count = header >> kNodeCountShift;
        const std::uint32_t sum = total + count;
        if (sum > kChainWordCap) {
            keplin::warn("dma",
                         "chain at 0x{:08X} declares {} words at node 0x{:08X} with {} already walked, over the "
                         "{}-word ceiling; REFUSING the whole transfer rather than completing a partial one",
                         start | 0x80000000, count, node | 0x80000000, total, kChainWordCap);
            *refused = true;
            *madrAfter = start;
            return 0;
        }
        const std::uint32_t next = header & kRamWordMask;
        const bool endMarker = (header & kNodeLinkBits) == kNodeEndMarker;
        if (!endMarker && next == node) {
            keplin::warn("dma", "chain at 0x{:08X} links to itself at node 0x{:08X}; treating it as the end",
                         start | 0x80000000, node | 0x80000000);
        }
        if (endMarker || next == node) {
            *madrAfter = (node + 4 * count + 4) & kRamWordMask;
            return sum;
        }
        total = sum;
        node = next;
    }
    return total;
}

void completeChannel(Core& core, unsigned channel) {
    // An unarmed channel's completion is only logged: no DICR flag, no owed callback and no
    // interrupt check.
    const bool armed = (armedMask(core.dma.dicr) & (1u << channel)) != 0;
    if (armed) {
        core.dma.dicr |= 1u << (kDicrFlagShift + channel);
        core.dma.owed |= 1u << channel;
    }
    keplin::debug(kDmaIrq, "DMA{} complete: armed={} (DICR {:08X})", channel, armed, dicrWithMaster(core.dma.dicr));
    if (armed) {
        core.pendingWork |= Core::kPendingCheckInterrupts;
    }
}

bool readRegister(Core& core, unsigned address, unsigned& value) {
    const unsigned physical = address & 0x1FFFFFFF;
    if ((physical & ~3u) == kDpcr) {
        // The register is shifted so the addressed byte lands in the low bits; higher bytes are
        // not masked off here.
        value = core.dma.dpcr >> (8 * (physical & 3));
        return true;
    }
    if ((physical & ~3u) == kDicr) {
        value = dicrWithMaster(core.dma.dicr) >> (8 * (physical & 3));
        return true;
    }
    const std::optional<ChannelWord> at = channelWordAt(physical);
    if (!at) {
        return false;
    }
    // Reading an MDEC channel's CHCR while a transfer is pending pumps first, so a guest polling
    // the start bit sees progress and, eventually, the cleared bit.
    if (at->word == kChcr && at->channel <= kMdecOut && core.dma.mdecTransferInProgress()) {
        core.mdec_dma_pump();
    }
    value = channelWord(core, *at);
    return true;
}

bool writeRegister(Core& core, psx::core::GuestStore store) {
    const unsigned physical = store.address & 0x1FFFFFFF;
    if ((physical & ~3u) == kDpcr) {
        const std::uint32_t mask = laneMask(store);
        // DPCR keeps the bytes outside the store's lanes.
        core.dma.dpcr = (core.dma.dpcr & ~mask) | (laneValue(store) & mask);
        return true;
    }
    if ((physical & ~3u) == kDicr) {
        core.dma.dicr = storeDicr(core.dma.dicr, store);
        keplin::debug(kDmaIrq, "w DICR{}[{}] = {:08X} -> {:08X} (armed channel mask {:02X}) ra={:08X}", physical & 3,
                      store.width, store.value, dicrWithMaster(core.dma.dicr), armedMask(core.dma.dicr),
                      core.gpr(Core::kRegRa));
        return true;
    }
    const std::optional<ChannelWord> at = channelWordAt(physical);
    if (!at) {
        return false;
    }
    // Channel words take store.value whole, whatever the store's width, and a CHCR store then acts
    // at once.
    channelWord(core, *at) = store.value;
    if (at->word == kChcr) {
        chcrWritten(core, at->channel);
    }
    return true;
}

// ---- MDEC DMA pump ------------------------------------------------------

namespace {

enum class MdecStall : std::uint64_t {
    inputNoCommand = 1,
    inputBlockedOnOutput = 2,
    output = 3
};

std::uint64_t deferralKey(MdecStall kind, std::int32_t pending) {
    // The kind sits in the high 32 bits and the pending count in the low 32. An output stall with
    // 128 words pending gives 0x0000000300000080, so the same stall logs again only when its count
    // changes.
    return (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(pending);
}

// Moves input words into the decoder while it accepts them; true on progress.
bool pumpMdecInput(Core& core, psx::movie::MdecDevice& mdec) {
    psx::dma::DmaRegisters& dma = core.dma;
    bool progress = false;
    while (dma.mdecInRemaining > 0 && MDEC_DMACanWrite()) {
        std::uint32_t words[16];
        // Sends at most 16 words per batch. The cursor advances only by what the decoder accepted,
        // so refused words are read again next time.
        const int count = std::min(16, dma.mdecInRemaining);
        for (int i = 0; i < count; ++i) {
            words[i] = core.mem_r32((dma.mdecInCursor + 4 * static_cast<unsigned>(i)) & 0x1FFFFC);
        }
        const int accepted = mdec.dmaIn(words, count);
        dma.mdecInCursor = (dma.mdecInCursor + 4 * static_cast<unsigned>(accepted)) & 0xFFFFFF;
        dma.mdecInRemaining -= accepted;
        progress |= accepted > 0;
        if (accepted < count) {
            break;
        }
    }
    return progress;
}

// Moves decoded words to guest RAM, one block of the channel's block size at a time; true on progress.
bool pumpMdecOutput(Core& core) {
    psx::dma::DmaRegisters& dma = core.dma;
    bool progress = false;
    while (dma.mdecOutRemaining > 0 && MDEC_DMACanRead()) {
        const std::uint32_t bcr = dma.channels[kMdecOut].bcr;
        // A block size of zero means 0x10000. The whole block is moved once the decoder can be
        // read, with no check between words.
        const std::int32_t blockSize = (bcr & 0xFFFF) == 0 ? 0x10000 : bcr & 0xFFFF;
        const std::int32_t count = std::min(blockSize, dma.mdecOutRemaining);
        std::uint32_t lowest = 0xFFFFFFFF;
        std::uint32_t highest = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t offset = 0;
            const std::uint32_t word = MDEC_DMARead(&offset);
            // MDEC_DMARead supplies a word offset that is added to the cursor for this write only;
            // the cursor itself steps by 4 per word.
            const std::uint32_t address = (dma.mdecOutCursor + 4 * offset) & 0x1FFFFC;
            core.mem_w32_unnotified(address, word);
            lowest = std::min(lowest, address);
            highest = std::max(highest, address);
            dma.mdecOutCursor = (dma.mdecOutCursor + 4) & 0xFFFFFF;
        }
        // One revoke per block covers the lowest through the highest address written, plus the
        // last word.
        psx::cpu::notifyExecutableWrite(core, {lowest, highest + 4}, psx::cpu::ExecutableWriteSource::dma);
        dma.mdecOutRemaining -= count;
        progress = true;
    }
    return progress;
}

void completeFinishedMdecChannels(Core& core) {
    psx::dma::DmaRegisters& dma = core.dma;
    // A channel completes only while its start bit is still set. That keeps a guest-stopped
    // transfer from completing and lets each transfer complete only once.
    if (dma.mdecInRemaining <= 0 && (dma.channels[kMdecIn].chcr & psx::dma::kChcrStart) != 0) {
        dma.channels[kMdecIn].chcr &= ~psx::dma::kChcrStart;
        keplin::debug(kMdecDma, "DMA0(in)  complete");
        psx::dma::completeChannel(core, kMdecIn);
    }
    if (dma.mdecOutRemaining <= 0 && (dma.channels[kMdecOut].chcr & psx::dma::kChcrStart) != 0) {
        dma.channels[kMdecOut].chcr &= ~psx::dma::kChcrStart;
        keplin::debug(kMdecDma, "DMA1(out) complete");
        psx::dma::completeChannel(core, kMdecOut);
    }
}

// A stalled pump says once why it waits (or, once per transfer, that it can never finish).
void reportMdecStall(Core& core) {
    const psx::dma::DmaRegisters& dma = core.dma;
    const std::uint32_t status = MDEC_Read(0, kMdecStatus);
    const bool inCommand = (status & kMdecStatusInCommand) != 0;
    const bool outputHasData = (status & kMdecStatusOutputEmpty) == 0;
    const auto defer = [&core](MdecStall kind, std::int32_t pending, std::string_view what) {
        const std::uint64_t key = deferralKey(kind, pending);
        if (key == core.mdecPump.lastDeferralKey) {
            return;
        }
        core.mdecPump.lastDeferralKey = key;
        keplin::debug(kMdecDma, "{} deferred: {} word(s) pending, {}",
                      kind == MdecStall::output ? "DMA1(out)" : "DMA0(in) ", pending, what);
    };
    const auto reportOnce = [&core](const std::string& text) {
        if (core.mdecPump.wedgeReported) {
            return;
        }
        core.mdecPump.wedgeReported = true;
        keplin::error("mdec", "{}", text);
    };
    // The branches are tried in order. The first covers input pending while the decoder is
    // mid-command, holds output and no output transfer is running to drain it.
    if (dma.mdecInRemaining > 0 && inCommand && outputHasData && dma.mdecOutRemaining <= 0) {
        defer(MdecStall::inputBlockedOnOutput, dma.mdecInRemaining, "decoder blocked on output");
    } else if (dma.mdecInRemaining > 0 && !inCommand &&
               (status & kMdecStatusInCounterBits) == kMdecStatusInCounterBits) {
        reportOnce(
            fmt::format("DMA0 in: {} word(s) pending @{:08X} but the decode command has retired (InCommand "
                        "clear, InCounter=0xFFFF) — input remainder outlives the command; transfer cannot "
                        "complete. MDEC1 status={:08X}",
                        dma.mdecInRemaining, dma.mdecInCursor, status));
    } else if (dma.mdecInRemaining > 0 && !inCommand) {
        defer(MdecStall::inputNoCommand, dma.mdecInRemaining, "no decode command in flight");
    } else if (dma.mdecInRemaining <= 0 && dma.mdecOutRemaining > 0) {
        defer(MdecStall::output, dma.mdecOutRemaining, "awaiting decoder output");
    } else {
        reportOnce(
            fmt::format("DMA pump wedged: no progress possible. DMA0 {} word(s) pending @{:08X}, DMA1 {} "
                        "word(s) pending @{:08X}, MDEC1 status={:08X} (InCommand={} outfifo_has_data={})",
                        dma.mdecInRemaining, dma.mdecInCursor, dma.mdecOutRemaining, dma.mdecOutCursor, status,
                        inCommand, outputHasData));
    }
}

}  // namespace

}  // namespace psx::dma

void Core::mdec_dma_pump() {
    // Without attached devices the pump does nothing, and any running MDEC transfer stays pending.
    if (!devices.attached()) {
        return;
    }
    for (;;) {
        bool progress = psx::dma::pumpMdecInput(*this, *devices.mdec);
        progress |= psx::dma::pumpMdecOutput(*this);
        psx::dma::completeFinishedMdecChannels(*this);
        // The pump returns once both counts are spent; completeFinishedMdecChannels has already
        // completed each started channel.
        if (dma.mdecInRemaining <= 0 && dma.mdecOutRemaining <= 0) {
            return;
        }
        if (progress) {
            continue;
        }
        // With no progress the decoder is run and the pump retries only if a channel can now move.
        // Otherwise it reports why and returns, resuming on the next CHCR read or start.
        MDEC_Run(0x40000000);
        if ((dma.mdecInRemaining > 0 && MDEC_DMACanWrite()) || (dma.mdecOutRemaining > 0 && MDEC_DMACanRead())) {
            continue;
        }
        psx::dma::reportMdecStall(*this);
        return;
    }
}
