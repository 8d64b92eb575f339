#include "spu_fixture.h"

namespace spu_test {
namespace {

const IrqCall kRaised{9, 1};
const IrqCall kLowered{9, 0};

// A looping sample at 0x1000: block 0, then blocks 1-3 over and over.
void setUpLoop(SpuTest& test) {
    std::vector<Block> blocks = makeBlocks(4, 42);
    blocks[1].flags = 0x04;
    blocks[3].flags = 0x03;
    test.upload(0x1000, encode(blocks));
}

class IrqTest : public SpuTest {
protected:
    void armAt(std::uint32_t byteAddress) {
        write(0x1A4, static_cast<std::uint16_t>(byteAddress / 8));
        write(0x1AA, kRunning | kIrqEnabled);
    }
    bool flagged() { return read(0x1AE) & 0x40; }
};

// Block 2 is first read when the voice leaves block 1, at the end of frame
// 56; every pass of the loop reads it again, but the line rises only once.
TEST_F(IrqTest, AVoiceReadingTheAddressRaisesTheLineOnceUntilAcknowledged) {
    setUpLoop(*this);
    setUpVoice(0, 0x1000, 0x1000);
    armAt(0x1000 + 2 * 16);
    keyOn(1);
    run(55);
    EXPECT_TRUE(irqCalls.empty());
    EXPECT_FALSE(flagged());
    run(1);
    EXPECT_EQ(irqCalls, std::vector<IrqCall>{kRaised});
    EXPECT_TRUE(flagged());
    run(3 * 28 * 4);
    EXPECT_EQ(irqCalls, std::vector<IrqCall>{kRaised}) << "later hits while flagged raise nothing";

    write(0x1AA, kRunning);
    EXPECT_EQ(irqCalls, (std::vector<IrqCall>{kRaised, kLowered}));
    EXPECT_FALSE(flagged());
    run(3 * 28);
    EXPECT_EQ(irqCalls.size(), 2u) << "hits while disabled raise nothing";

    write(0x1AA, kRunning | kIrqEnabled);
    run(3 * 28);
    EXPECT_EQ(irqCalls, (std::vector<IrqCall>{kRaised, kLowered, kRaised})) << "the next pass raises it again";
}

TEST_F(IrqTest, TransfersAndCaptureWritesHitTheAddressToo) {
    struct Case {
        const char* name;
        std::uint32_t address;
        void (*miss)(IrqTest&);  // comes up to the address without touching it
        void (*hit)(IrqTest&);
    };
    const Case cases[] = {
        {"DMA write", 0x3000,
         [](IrqTest& t) { t.upload(0x2FC0, std::vector<std::uint8_t>(64, 0xAA), kRunning | kIrqEnabled); },
         [](IrqTest& t) { t.upload(0x2FC0, std::vector<std::uint8_t>(72, 0xAA), kRunning | kIrqEnabled); }},
        {"DMA read", 0x3000, [](IrqTest& t) { t.download(0x2FC0, 64, kRunning | kIrqEnabled); },
         [](IrqTest& t) { t.download(0x2FC0, 72, kRunning | kIrqEnabled); }},
        {"manual write", 0x4008,
         [](IrqTest& t) {
             t.write(0x1A6, 0x4000 / 8);
             for (int i = 0; i < 4; ++i) {
                 t.write(0x1A8, 0x1234);
             }
             t.write(0x1AA, kRunning | kIrqEnabled | 0x10);
         },
         [](IrqTest& t) {
             for (int i = 0; i < 4; ++i) {
                 t.write(0x1A8, 0x1234);
             }
         }},
        // Voice 1's capture buffer starts at 0x800; frame n writes halfword n.
        {"voice 1 capture", 0x808, [](IrqTest& t) { t.run(4); }, [](IrqTest& t) { t.run(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SPU_Init();
        SPU_Power();
        irqCalls.clear();
        armAt(c.address);
        c.miss(*this);
        EXPECT_TRUE(irqCalls.empty());
        c.hit(*this);
        EXPECT_EQ(irqCalls, std::vector<IrqCall>{kRaised});
    }
}

}  // namespace
}  // namespace spu_test
