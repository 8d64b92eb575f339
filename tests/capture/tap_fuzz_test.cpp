/*
 * Drives 32 seeded random GP0 and GP1 streams through a GpuDevice and checks, after each word,
 * that the record tap keeps its framing. LockStepFuzz builds every command word by word through
 * gp0, which may first inject an interruption. It counts the GP0 words that arrive during a
 * read-back and the number of sealed records, and the test requires both counts to be non-zero
 * over all seeds.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "psx/gpu/device/GpuDevice.h"

namespace {

using psx::gpu::CommandState;
using psx::gpu::GpuDevice;

// A random guest stream against the device: every GP0 command kind with
// random flags, cut by seals, command-buffer and soft resets (as their
// mirrors too: GP1 takes its command from bits 24-29), texture-disable
// permission changes, status reads and read-backs, some cut short by the
// next GP0 word. The tap must never abort nor lose its framing.
class LockStepFuzz {
public:
    explicit LockStepFuzz(unsigned seed) : random_(seed) {}

    void run(int commands) {
        for (int i = 0; i < commands; ++i) {
            command();
        }
    }

    int readBackWrites() const { return readBackWrites_; }
    int seals() const { return seals_; }

private:
    std::uint32_t bits(int count) { return static_cast<std::uint32_t>(random_()) & ((1u << count) - 1); }
    bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
    // Both coordinates lie in the range 0 to 127.
    std::uint32_t position() { return bits(7) << 16 | bits(7); }
    std::uint32_t colour() { return bits(24); }
    // The upper half gets a row from 480 to 511 in bits 22 and up, and six random bits in bits 16
    // to 21.
    std::uint32_t clut() { return (480 + bits(5)) << 22 | bits(6) << 16; }
    // Bits 30-31 of a GP1 word, which its command ignores.
    std::uint32_t mirror() { return bits(2) << 30; }

    // One GP0 word, perhaps preceded by a seal, a reset or a status read.
    void gp0(std::uint32_t word) {
        interrupt();
        // The state and the sync flag are read before the word goes in. A word that ends a
        // read-back therefore still counts as written during it, and a tap that was already out of
        // sync is not asserted on.
        const bool readingBack = device_.lastProbe().commandState == CommandState::readBack;
        const bool wasSynced = device_.tap().synced();
        device_.gp0(word, {address_, 0, 0, std::nullopt});
        address_ += 4;
        readBackWrites_ += readingBack ? 1 : 0;
        if (wasSynced) {
            // ASSERT only leaves gp0, so the run carries on; the test checks HasFatalFailure after
            // each seed.
            ASSERT_TRUE(device_.tap().synced()) << "the tap lost its framing at GP0 0x" << std::hex << word;
        }
    }

    void interrupt() {
        // Three words in a hundred get an interruption. A seal returns before the check below.
        if (!chance(3)) {
            return;
        }
        switch (random_() % 5) {
            case 0: {
                psx::present::FrameRecord sealed;
                device_.sealRecord(sealed);
                ++seals_;
                return;
            }
            case 1:
                // This is GP1 01 with random ignored top bits. Case 2 leaves bits 24 to 29 zero,
                // so it is GP1 00 with a random parameter, and case 3 is GP1 09 with one random
                // bit.
                device_.gp1(mirror() | 0x01000000, ticks_);
                break;
            case 2:
                device_.gp1(mirror() | bits(24), ticks_);
                break;
            case 3:
                device_.gp1(0x09000000 | bits(1), ticks_);
                break;
            default:
                ticks_ += 1000;
                // Each status read moves the clock 1000 ticks past the previous one.
                device_.status(ticks_);
                break;
        }
        // The tap may be out of sync only while a command is half sent or the FIFO still holds
        // words.
        EXPECT_TRUE(device_.tap().synced() || device_.lastProbe().commandState != CommandState::idle ||
                    device_.lastProbe().fifoDepth != 0)
            << "an idle kit resynchronises the tap";
    }

    void command() {
        // Polygons take two of the nine choices.
        switch (random_() % 9) {
            case 0:
                return registers();
            case 1:
            case 2:
                return polygon();
            case 3:
                return line();
            case 4:
                return sprite();
            case 5:
                // The fill sends a colour word, a position, and a size of up to 15 high by 63
                // wide. The copy sends two positions and a size of up to 15 by 15.
                return transfer(0x02000000 | colour(), {position(), bits(4) << 16 | bits(6)});
            case 6:
                return transfer(0x80000000, {position(), position(), bits(4) << 16 | bits(4)});
            case 7:
                return upload();
            default:
                return readBack();
        }
    }

    void registers() {
        switch (random_() % 6) {
            case 0:
                return gp0(0xE1000000 | bits(14));
            case 1:
                return gp0(0xE2000000 | bits(20));
            case 2:
                return gp0(0xE3000000 | bits(6) << 10 | bits(6));
            case 3:
                return gp0(0xE4000000 | (64 + bits(6)) << 10 | (64 + bits(7)));
            case 4:
                // Offsets run from -32 to 31, and each field stores them as 11-bit two's
                // complement.
                return gp0(0xE5000000 | ((bits(6) - 32u) & 0x7FF) << 11 | ((bits(6) - 32u) & 0x7FF));
            default:
                return gp0(0xE6000000 | bits(2));
        }
    }

    void polygon() {
        // The opcodes run from 0x20 to 0x3F. Bit 26 of the word textures the polygon, bit 27 makes
        // it a quad and bit 28 makes it gouraud.
        const std::uint32_t first = (0x20 | bits(5)) << 24 | colour();
        const bool textured = (first >> 26) & 1;
        const bool gouraud = (first >> 28) & 1;
        const int points = (first >> 27) & 1 ? 4 : 3;
        gp0(first);
        for (int point = 0; point < points; ++point) {
            if (gouraud && point > 0) {
                gp0(colour());
            }
            gp0(position());
            if (textured) {
                // The first texture word carries a clut in its upper half, the second nine page
                // bits, and later ones random bits.
                const std::uint32_t high = point == 0 ? clut() : point == 1 ? bits(9) << 16 : bits(16) << 16;
                gp0(high | bits(16));
            }
        }
    }

    void line() {
        const std::uint32_t first = (0x40 | bits(5)) << 24 | colour();
        const bool gouraud = (first >> 28) & 1;
        const bool polyLine = (first >> 27) & 1;
        gp0(first);
        gp0(position());
        if (gouraud) {
            gp0(colour());
        }
        gp0(position());
        if (!polyLine) {
            return;
        }
        // Zero to three extra points follow. A gouraud colour word may be 0x55555555, which in
        // this position is read as a colour, not an end.
        for (int point = static_cast<int>(bits(2)); point > 0; --point) {
            if (gouraud) {
                gp0(chance(20) ? 0x55555555 : colour());  // read as a colour here
            }
            gp0(position());
        }
        gp0(chance(50) ? 0x55555555 : 0x5000F000 | bits(12));
    }

    void sprite() {
        const std::uint32_t first = (0x60 | bits(5)) << 24 | colour();
        gp0(first);
        gp0(position());
        // Bit 26 adds a clut word. Size bits 27 and 28 at zero add an explicit size word of up to
        // 31 by 31.
        if ((first >> 26) & 1) {
            gp0(clut() | bits(16));
        }
        if (((first >> 27) & 3) == 0) {
            gp0(bits(5) << 16 | bits(5));
        }
    }

    void transfer(std::uint32_t first, std::vector<std::uint32_t> rest) {
        gp0(first);
        for (std::uint32_t word : rest) {
            gp0(word);
        }
    }

    void upload() {
        const std::uint32_t width = 1 + bits(3);
        const std::uint32_t height = 1 + bits(2);
        transfer(0xA0000000, {position(), height << 16 | width});
        // Two pixels go in each word, rounded up, so a 3 by 3 upload sends 5 data words.
        for (std::uint32_t word = 0; word < (width * height + 1) / 2; ++word) {
            gp0(bits(32));
        }
    }

    void readBack() {
        const std::uint32_t width = 1 + bits(3);
        const std::uint32_t height = 1 + bits(2);
        transfer(0xC0000000, {position(), height << 16 | width});
        const std::uint32_t words = (width * height + 1) / 2;
        // Seventy percent of read-backs are read in full. The rest stop after bits(3) % words
        // reads, possibly none, so the next GP0 word cuts them short. words is at least 1, so the
        // modulo is always defined.
        const std::uint32_t read = chance(70) ? words : bits(3) % words;
        for (std::uint32_t i = 0; i < read; ++i) {
            device_.read();
        }
    }

    std::mt19937 random_;
    GpuDevice device_;
    std::uint32_t address_ = 0x80020000;
    psx::frame::CpuTicks ticks_ = 0;
    int readBackWrites_ = 0;
    int seals_ = 0;
};

TEST(RecordTapFuzz, SeededStreamsStayInLockStepWithTheKit) {
    int readBackWrites = 0;
    int seals = 0;
    // Each seed builds a fresh device and runs 2000 commands on it.
    for (unsigned seed = 1; seed <= 32; ++seed) {
        LockStepFuzz fuzz(seed);
        fuzz.run(2000);
        readBackWrites += fuzz.readBackWrites();
        seals += fuzz.seals();
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "seed " << seed;
    }
    EXPECT_GT(readBackWrites, 0) << "the streams write GP0 during read-backs";
    EXPECT_GT(seals, 0);
}

}  // namespace
