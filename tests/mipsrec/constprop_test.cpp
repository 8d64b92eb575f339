/*
 * Checks the constant propagation pass, which tracks for each register a mask of known bits, their
 * values and a mask of bits that copy the sign bit. ConstBlock wraps a list of words in a
 * hand-built opcode list so the pass can run without compiling anything. EdgeCases pins particular
 * results, and KnownBitsAreSound steps random blocks on ReferenceCpu in lockstep with the pass and
 * checks every claim against the real register values.
 */
#include "Harness.h"
#include "ReferenceCpu.h"

#include "mipsrec/constprop.h"
#include "mipsrec/opcode.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace mips;

// A block over a list of words, propagated to just before instruction n.
struct ConstBlock {
    // Holds the list header followed by its opcode array; block.opcode_list points into this
    // buffer, so the buffer must outlive every use of block.
    std::vector<uint8_t> storage;
    mipsrec_block block{};
    mipsrec_constprop_data v[kConstpropRegs];

    explicit ConstBlock(const std::vector<uint32_t>& words, uint32_t pc = 0x80010000)
        : storage(sizeof(mipsrec_opcode_list) + words.size() * sizeof(mipsrec_opcode)) {
        auto* list = reinterpret_cast<mipsrec_opcode_list*>(storage.data());
        list->count = uint16_t(words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            // Each op gets zero flags and its own address, which the pass uses for results such as
            // the JAL return address.
            list->ops[i] = {words[i], 0, pc + uint32_t(4 * i)};
        }
        block.opcode_list = list;
        block.opcode_count = uint16_t(words.size());
        block.pc = pc;
    }

    mipsrec_opcode* ops() { return block.opcode_list->ops; }

    // Each call restarts from the initial state; propagating index i leaves v describing the
    // registers as instruction i starts, so the loop through n ends just before n.
    const mipsrec_constprop_data* before(uint32_t n) {
        mipsrec_consts_init(v);
        for (uint32_t i = 0; i <= n; ++i) {
            mipsrec_consts_propagate(&block, i, v);
        }
        return v;
    }
};

TEST(ConstantPropagation, EdgeCases) {
    ConstBlock lui_ori({lui(t0, 0x8001), ori(t0, t0, 0x1234), nop});
    // LUI 0x8001 then ORI 0x1234 leave t0 fully known as 0x80011234.
    const auto* v = lui_ori.before(2);
    EXPECT_EQ(v[t0].known, 0xFFFFFFFFu);
    EXPECT_EQ(v[t0].value, 0x80011234u);

    // A loaded byte has no known bits, but bits 7..31 all copy its sign (mask 0xFFFFFF80); ANDI
    // 0xFF then makes bits 8..31 known zero.
    ConstBlock byte({lb(t0, 0, a0), andi(t1, t0, 0xFF), nop});
    v = byte.before(1);
    EXPECT_EQ(v[t0].known, 0u);
    EXPECT_EQ(v[t0].sign, 0xFFFFFF80u);
    v = byte.before(2);
    EXPECT_EQ(v[t1].known & 0xFFFFFF00u, 0xFFFFFF00u);
    EXPECT_EQ(v[t1].value & 0xFFFFFF00u, 0u);

    // Index 2 follows the delay slot and is reached only when BNE was not taken, so a0 is known
    // zero there unless the delay slot writes a0, as with the value 3.
    ConstBlock not_taken({bne(a0, zero, 8), nop, nop});
    EXPECT_TRUE(is_known_zero(not_taken.before(2), a0));
    ConstBlock overwritten({bne(a0, zero, 8), addiu(a0, zero, 3), nop});
    EXPECT_EQ(overwritten.before(2)[a0].value, 3u);

    // a0 = 0x80000000 is negative and a2 >> 1 has a clear top bit, so the signed compare is known
    // to be 1 even though a1 is unknown.
    ConstBlock compare({lui(a0, 0x8000), srl(a1, a2, 1), slt(v0, a0, a1), nop});
    v = compare.before(3);
    EXPECT_TRUE(is_known(v, v0));
    EXPECT_EQ(v[v0].value, 1u);

    // JAL at 0x80010000 puts 0x80010008, the address past its delay slot, in ra, known already at
    // the delay slot.
    ConstBlock call({jal(0x80020000), nop, nop});
    v = call.before(1);
    EXPECT_TRUE(is_known(v, ra));
    EXPECT_EQ(v[ra].value, 0x80010008u);

    // A sync flag on instruction 1 drops what was known about t0, but register zero stays known
    // zero.
    ConstBlock synced({lui(t0, 1), nop, nop});
    synced.ops()[1].flags |= OP_FLAG_SYNC;
    EXPECT_EQ(synced.before(1)[t0].known, 0u);
    EXPECT_TRUE(is_known_zero(synced.before(1), zero));

    // t2 = a1 & 0xFFE0 has its low five bits clear, so the shift amount is 0 and t0 keeps t1's
    // sign mask.
    ConstBlock shift({lb(t1, 0, a0), andi(t2, a1, 0xFFE0), srlv(t0, t1, t2), nop});
    v = shift.before(3);
    EXPECT_EQ(v[t0].sign, 0xFFFFFF80u);
}

// Random arithmetic blocks run on the reference interpreter from random
// register values: every bit reported known, and every sign copy, must hold.
TEST(ConstantPropagation, KnownBitsAreSound) {
    // A fixed seed makes any failing round reproducible.
    std::mt19937 rng(20240601);
    const uint32_t pool[] = {t0, t1, t2, t3, a0, a1};
    const auto reg = [&] { return pool[rng() % 6]; };
    // Two times in three the immediate is a boundary value such as 0x7FFF or 0x8000, otherwise any
    // 16-bit value.
    const auto imm = [&] {
        static const uint32_t special[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFF, 0x80};
        return rng() % 3 ? special[rng() % 7] : rng() & 0xFFFF;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<uint32_t> words;
        for (int i = 0; i < 24; ++i) {
            switch (rng() % 16) {
                case 0:
                    words.push_back(addu(reg(), reg(), reg()));
                    break;
                case 1:
                    words.push_back(subu(reg(), reg(), reg()));
                    break;
                case 2:
                    words.push_back(addiu(reg(), reg(), int(imm())));
                    break;
                case 3:
                    words.push_back(andi(reg(), reg(), imm()));
                    break;
                case 4:
                    words.push_back(ori(reg(), reg(), imm()));
                    break;
                case 5:
                    words.push_back(lui(reg(), imm()));
                    break;
                case 6:
                    words.push_back(sll(reg(), reg(), rng() % 32));
                    break;
                case 7:
                    words.push_back(sra(reg(), reg(), rng() % 32));
                    break;
                case 8:
                    words.push_back(srl(reg(), reg(), rng() % 32));
                    break;
                case 9:
                    words.push_back(slt(reg(), reg(), reg()));
                    break;
                case 10:
                    words.push_back(nor(reg(), reg(), reg()));
                    break;
                case 11:
                    words.push_back(special(36 + rng() % 3, reg(), reg(), reg()));
                    break;  // and/or/xor
                case 12:
                    words.push_back(itype(10 + rng() % 2, reg(), reg(), imm()));
                    break;  // slti/sltiu
                case 13:
                    words.push_back(srlv(reg(), reg(), reg()));
                    break;
                case 14:
                    // Offsets 0..63 from base zero read the random bytes placed at the start of
                    // RAM.
                    words.push_back(lb(reg(), int(rng() % 64), zero));
                    words.push_back(nop);  // let the load land before it is checked
                    break;
                default:
                    words.push_back(itype(14, reg(), reg(), imm()));
                    break;  // xori
            }
        }
        words.push_back(break_);
        ConstBlock block(words);
        // The code is copied to physical 0x10000, where pc 0x80010000 fetches it.
        std::vector<uint8_t> ram(ReferenceCpu::kRamSize);
        for (size_t i = 0; i < 64; ++i) {
            ram[i] = uint8_t(rng());
        }
        for (size_t i = 0; i < words.size(); ++i) {
            std::memcpy(ram.data() + 0x10000 + 4 * i, &words[i], 4);
        }
        ReferenceCpu cpu(ram);
        for (uint32_t r : pool) {
            cpu.gpr[r] = rng();
        }
        cpu.pc = 0x80010000;
        mipsrec_constprop_data v[kConstpropRegs];
        mipsrec_consts_init(v);
        for (uint32_t i = 0; i < words.size(); ++i) {
            mipsrec_consts_propagate(&block.block, i, v);
            // Opcode 32 is LB; right after it the reference still holds the loaded value in its
            // delay slot, so its registers are not compared at that point.
            const bool load_in_flight = i > 0 && (words[i - 1] >> 26) == 32;
            for (uint32_t r = 0; r < 32 && !load_in_flight; ++r) {
                const uint32_t actual = cpu.gpr[r];
                ASSERT_EQ(actual & v[r].known, v[r].value & v[r].known)
                    << "round " << round << " before " << i << " register " << r;
                // copies is all ones when bit 31 is set; every bit in the sign mask must equal bit
                // 31, so the XOR must be zero there.
                const uint32_t copies = (actual & 0x80000000u) ? ~0u : 0u;
                ASSERT_EQ((actual ^ copies) & v[r].sign, 0u) << "sign, round " << round << " register " << r;
            }
            // One reference step per checked index keeps the interpreter at instruction i + 1; the
            // final BREAK is not executed.
            if (i + 1 < words.size()) {
                cpu.run(1);
            }
        }
    }
}

}  // namespace
