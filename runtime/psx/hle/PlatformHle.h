#pragma once

#include <array>
#include <cstdint>

class Core;

namespace psx::cpu {
class DispatchEpoch;
}
namespace psx::hle {
struct StockLibgpu;
struct StockVSync;
}  // namespace psx::hle

namespace psx::hle {

// Up to 32 guest routine addresses whose calls are served by native code (the
// title's copies of stock SDK routines). The native dispatcher asks it for
// every guest call target before the BIOS vectors. Entries are never removed,
// and the VSync entry, the guest's frame boundary, keeps its service.
class PlatformHle {
public:
    using Service = void (*)(Core*);
    static constexpr int kCapacity = 32;

    // Every change of the table advances the machine's dispatch epoch, so that
    // cached call-target classifications are made again.
    explicit PlatformHle(psx::cpu::DispatchEpoch& dispatchEpoch) : dispatchEpoch_(dispatchEpoch) {}

    // Registers or replaces; false (with an error line) when the table is full
    // or the replacement would take the VSync frame boundary away.
    bool insert(unsigned address, Service service);
    // Address 0 (absent in the title's descriptor) binds nothing; a failed
    // insert aborts, since a title that cannot bind its services cannot run.
    void bindStock(unsigned address, Service service);
    void bindVSync(const psx::hle::StockVSync& v);

    Service lookup(unsigned address) const {
        if (address < low || address > high) {
            return nullptr;
        }
        for (int i = 0; i < count; ++i) {
            if (addresses[i] == address) {
                return services[i];
            }
        }
        return nullptr;
    }

    unsigned vsyncAddress() const;
    // The native frame loop needs the guest's VSync to regain control; aborts without one.
    void requireNativeFrameLoopContract() const;
    // A service that does nothing but return 0.
    static void completeImmediately(Core* core);

    std::array<std::uint32_t, kCapacity> addresses{};
    std::array<Service, kCapacity> services{};
    std::int32_t count = 0;
    // An empty table answers nothing at once: low above high.
    std::uint32_t low = 0xFFFFFFFF;
    std::uint32_t high = 0;
    const psx::hle::StockVSync* vsync = nullptr;
    // The title's bound graphics library, whose timeout arm the service runs; none until it binds one.
    const psx::hle::StockLibgpu* libgpu = nullptr;

private:
    psx::cpu::DispatchEpoch& dispatchEpoch_;
};

}  // namespace psx::hle
