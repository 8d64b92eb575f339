/*
 * Turns a BS bitstream into MDEC code words. BitReader serves bits most significant first from
 * little-endian halfwords. decodeBsFrame reads each block's 10-bit DC and writes it with the
 * quantiser scale. decodeAcCodes then reads codes up to the block's end code: an escaped run and
 * level, or a lookup in one of two tables built at compile time from kAcCodes. Codes of up to 8
 * bits sit in a 256-entry table; longer ones sit in a 65,536-entry table that is used when the
 * next six bits are zero. CodeWriter bounds the output. A short read, an unknown code or a full
 * output stops the frame early.
 */
#include "psx/movie/bs_decode.h"

#include <array>
#include <optional>

#include "keplin/little_endian.h"
#include "psx/config/diagnostic_config.h"
#include "psx/movie/bs_tables.h"
#include "psx/movie/log_channels.h"

namespace psx::movie {

namespace {

static_assert(kAcCodes.back().length != 0, "every AC code of the table is spelled out");

constexpr unsigned kShortIndexBits = 8;
constexpr unsigned kLongIndexBits = 16;
constexpr unsigned kLongPrefixZeros = 6;  // codes that begin with six zeros use the long table
constexpr unsigned kDcBits = 10;
constexpr unsigned kRunBits = 6;
constexpr unsigned kLevelBits = 10;
// Levels are 10-bit two's complement.
constexpr std::uint16_t kLevelMask = 0x3FF;

struct Entry {
    std::uint8_t length = 0;  // 0: not a code
    std::uint8_t run = 0;
    std::uint8_t level = 0;
};

// Each code fills every index whose top bits spell it.
template <std::size_t N>
constexpr std::array<Entry, N> lookupTable(unsigned indexBits, bool longCodes) {
    std::array<Entry, N> table{};
    for (const AcCode& code : kAcCodes) {
        if ((code.length > kShortIndexBits) != longCodes) {
            continue;
        }
        // For example, a 3-bit code in the short table fills 2^5 = 32 entries. Every code must fit
        // its table's index bits.
        const unsigned spare = indexBits - code.length;
        for (unsigned tail = 0; tail < (1u << spare); ++tail) {
            // The code's bits go to the top of the index, and every tail below them maps to the
            // same entry.
            table[(unsigned{code.bits} << spare) | tail] = {code.length, code.run, code.level};
        }
    }
    return table;
}

constexpr auto kShortTable = lookupTable<1u << kShortIndexBits>(kShortIndexBits, false);
constexpr auto kLongTable = lookupTable<1u << kLongIndexBits>(kLongIndexBits, true);

// Bits of successive little-endian 16-bit words, most significant first,
// through a 32-bit window topped up a word at a time.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) { refill(); }

    bool empty() const { return count_ == 0; }
    // Bits past the input's end read as zero, because the window is only ever filled with real
    // words; skip is what reports running out.
    unsigned peek(unsigned bits) const { return window_ >> (32 - bits); }
    // False when fewer bits were left than taken.
    bool skip(unsigned bits) {
        if (bits > count_) {
            return false;
        }
        // Shifting a 32-bit value by 32 is undefined, so a full skip clears the window explicitly.
        window_ = bits == 32 ? 0 : window_ << bits;
        count_ -= bits;
        refill();
        return true;
    }
    std::optional<unsigned> take(unsigned bits) {
        const unsigned value = peek(bits);
        return skip(bits) ? std::optional<unsigned>(value) : std::nullopt;
    }

private:
    void refill() {
        // Words are added while 16 or fewer bits are held, so a whole word always fits. For
        // example, with 10 bits held, the next word is shifted by 6. A trailing odd byte is never
        // read.
        while (count_ <= 16 && next_ + 2 <= bytes_.size()) {
            window_ |= std::uint32_t{keplin::load_le16(&bytes_[next_])} << (16 - count_);
            count_ += 16;
            next_ += 2;
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
    std::uint32_t window_ = 0;
    unsigned count_ = 0;
};

// Writes codes while there is room.
class CodeWriter {
public:
    explicit CodeWriter(std::span<std::uint16_t> codes) : codes_(codes) {}
    bool full() const { return written_ == codes_.size(); }
    // There is no bounds check here. Every caller tests full() before each put.
    void put(std::uint16_t code) { codes_[written_++] = code; }
    int written() const { return static_cast<int>(written_); }

private:
    std::span<std::uint16_t> codes_;
    std::size_t written_ = 0;
};

enum class BlockEnd : std::uint8_t {
    complete,
    stop
};

// One block's AC codes up to its end code. Codes are dropped in DC-only mode.
BlockEnd decodeAcCodes(BitReader& reader, CodeWriter& out, bool dcOnly) {
    for (;;) {
        if (out.full()) {
            return BlockEnd::stop;
        }
        // The end code is tried before the escape and the tables.
        if (reader.peek(kEndOfBlockLength) == kEndOfBlockBits) {
            if (!reader.skip(kEndOfBlockLength)) {
                return BlockEnd::stop;
            }
            out.put(kEndOfBlockCode);
            return BlockEnd::complete;
        }
        unsigned run = 0;
        std::uint16_t level = 0;
        if (reader.peek(kEscapeLength) == kEscapeBits) {
            if (!reader.skip(kEscapeLength)) {
                return BlockEnd::stop;
            }
            // An escape carries a raw 6-bit run and a 10-bit level, with no sign bit.
            const std::optional<unsigned> escapedRun = reader.take(kRunBits);
            const std::optional<unsigned> escapedLevel = reader.take(kLevelBits);
            if (!escapedRun || !escapedLevel) {
                return BlockEnd::stop;
            }
            run = *escapedRun;
            level = static_cast<std::uint16_t>(*escapedLevel);
        } else {
            // Codes longer than 8 bits start with six zeros and are looked up by 16 bits; all
            // other codes use 8.
            const bool longCode = reader.peek(kLongPrefixZeros) == 0;
            const Entry entry =
                longCode ? kLongTable[reader.peek(kLongIndexBits)] : kShortTable[reader.peek(kShortIndexBits)];
            // A zero length marks an index that no table code spells.
            if (entry.length == 0 || !reader.skip(entry.length)) {
                return BlockEnd::stop;
            }
            const std::optional<unsigned> sign = reader.take(1);
            if (!sign) {
                return BlockEnd::stop;
            }
            run = entry.run;
            // A set sign bit negates the level within 10 bits. For example, level 3 becomes 0x3FD.
            level = *sign != 0 ? static_cast<std::uint16_t>(-entry.level & kLevelMask) : entry.level;
        }
        // In DC-only mode the codes are still consumed so the bit position stays right, and the
        // block's end code is still written.
        if (!dcOnly) {
            // The run goes in the top 6 bits and the level in the low 10.
            out.put(static_cast<std::uint16_t>(run << 10 | level));
        }
    }
}

}  // namespace

int decodeBsFrame(std::span<const std::uint8_t> frame, psx::present::PixelSize size, std::span<std::uint16_t> codes) {
    if (frame.size() < kBsHeaderBytes) {
        return -1;
    }
    // The code count and version are only logged; decoding does not use them.
    const std::uint16_t codeCount = keplin::load_le16(&frame[0]);
    const std::uint16_t magic = keplin::load_le16(&frame[2]);
    const std::uint16_t headerScale = keplin::load_le16(&frame[4]);
    const std::uint16_t version = keplin::load_le16(&frame[6]);
    keplin::debug(channel::kFmv, "BS hdr: nwords={} magic={:04x} qscale={} version={}", codeCount, magic, headerScale,
                  version);
    if (size.width <= 0 || size.height <= 0) {
        // An empty picture returns 0 only after the header has been read and logged.
        return 0;
    }
    // The scale is the header's low 6 bits; a zero scale becomes 1.
    const unsigned scale = (headerScale & 0x3F) != 0 ? headerScale & 0x3F : 1;
    const bool dcOnly = psx::config::movie_dc_only();
    // For example, 320x240 gives 20 * 15 * 6 = 1,800 blocks.
    const std::int64_t blocks = macroblockColumns(size) * macroblockRows(size) * kBlocksPerMacroblock;

    BitReader reader(frame.subspan(kBsHeaderBytes));
    CodeWriter out(codes);
    for (std::int64_t block = 0; block < blocks && !reader.empty() && !out.full(); ++block) {
        const std::optional<unsigned> dc = reader.take(kDcBits);
        if (!dc) {
            break;
        }
        // The DC code carries the scale in its top 6 bits and the 10-bit DC below.
        out.put(static_cast<std::uint16_t>(scale << 10 | *dc));
        if (decodeAcCodes(reader, out, dcOnly) == BlockEnd::stop) {
            break;
        }
    }
    // A stop is not an error: the codes written so far are returned.
    return out.written();
}

}  // namespace psx::movie
