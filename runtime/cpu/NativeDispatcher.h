#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu/DispatchEpoch.h"
#include "cpu/ExecutionResult.h"
#include "cpu/NativeKey.h"
#include "cpu/OverrideDifferential.h"

class Core;

namespace psx::cpu {

// What a guest pc is to the dispatcher.
enum HostDispatchKind : std::uint8_t {
    kPlainGuestCode = 0,
    kHostService = 1,
    kNoCodeImage = 2,
};

// The machine's registry of native overrides, and the classification of guest
// pcs into host services through a cache that the dispatch epoch keeps valid.
class NativeDispatcher {
public:
    struct NativeKeyHash {
        std::size_t operator()(const NativeKey& key) const {
            const std::uint64_t id = key.image.id;
            const std::uint64_t generation = key.image.generation;
            return static_cast<std::size_t>((id >> 32) ^ (std::uint64_t{key.address} * 4) ^ id ^
                                            ((generation ^ (generation >> 32)) * 2));
        }
    };

    struct Entry {
        std::string name;
        NativeFunction function = nullptr;
        NativeReturn returns = NativeReturn::Value;
    };

    // Runs an overridden function's guest body: while it lives, the key's
    // address classifies as plain guest code.
    class SuppressionScope {
    public:
        SuppressionScope(NativeDispatcher& dispatcher, const NativeKey& key) : dispatcher_(dispatcher) {
            dispatcher.pushSuppression(key);
        }
        ~SuppressionScope() { dispatcher_.popSuppression(); }
        SuppressionScope(const SuppressionScope&) = delete;
        SuppressionScope& operator=(const SuppressionScope&) = delete;

    private:
        NativeDispatcher& dispatcher_;
    };

    explicit NativeDispatcher(Core& core);
    ~NativeDispatcher();
    NativeDispatcher(const NativeDispatcher&) = delete;
    NativeDispatcher& operator=(const NativeDispatcher&) = delete;

    void attachDifferential(std::unique_ptr<OverrideDifferential> differential);

    bool install(const NativeRegistration& registration);
    bool remove(const NativeKey& key);
    bool isInstalled(const NativeKey& key) const { return table_.contains(key); }
    bool suppressed(const NativeKey& key) const;
    bool intercepts(const NativeKey& key) const { return isInstalled(key) && !suppressed(key); }
    void pushSuppression(const NativeKey& key);
    void popSuppression();

    std::uint8_t classifyUncached(unsigned pc);
    // One slot probe in the common case; pad work-area entries are classified
    // afresh every time.
    std::uint8_t classify(unsigned pc) {
        const Slot& slot = cache_[slotOf(pc)];
        if (slot.epoch == epoch_->value() && slot.pc == pc && (slot.value & kPadWorkAreaMark) == 0) {
            return static_cast<std::uint8_t>(slot.value);
        }
        return classifyUncached(pc);
    }

    std::optional<ExecutionResult> invoke(const NativeKey& key);

private:
    static constexpr std::size_t kCacheSlots = 16384;
    static constexpr std::uint16_t kPadWorkAreaMark = 1u << 8;

    struct Slot {
        std::uint64_t epoch = 0;
        std::uint32_t pc = 0;
        std::uint16_t value = 0;
    };

    static std::size_t slotOf(unsigned pc) { return (pc >> 2) & (kCacheSlots - 1); }
    const Entry* find(const NativeKey& key) const;
    void revoke(std::uint32_t address);

    Core& core_;
    DispatchEpoch* epoch_;
    std::unordered_map<NativeKey, Entry, NativeKeyHash> table_;
    std::vector<NativeKey> suppressions_;
    std::unique_ptr<Slot[]> cache_;
    std::unique_ptr<OverrideDifferential> differential_;
};

}  // namespace psx::cpu
