#pragma once

class Core;

// The BIOS served natively. The native BIOS issue fills it in; until then
// nothing is delivered to the guest.
class Hle {
public:
    // Delivers every interrupt, owed DMA callback and CD completion that is due.
    void irqPoll(Core*) {}
    void deliverEvent(unsigned cls, unsigned spec) {
        (void)cls;
        (void)spec;
    }
};
