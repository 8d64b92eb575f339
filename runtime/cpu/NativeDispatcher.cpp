/*
 * Keeps the machine's native overrides, keyed by image id, image generation and guest address, and
 * runs them in place of guest code. Installing or removing an override advances the dispatch
 * epoch, which stales every classification cache slot, and invalidates the translated instruction
 * word at that address. A stack of suppressions makes a key classify as plain guest code while its
 * guest body runs. invoke routes the call through an attached differential when one claims it, and
 * otherwise runs the native function inside a NativeExecutionScope.
 */
#include "cpu/NativeDispatcher.h"

#include <algorithm>

#include "cpu/MipsrecExecutor.h"
#include "cpu/NativeExecutionScope.h"
#include "cpu/log_channels.h"
#include "cpu/native_dispatch.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/Hle.h"

namespace psx::cpu {

NativeDispatcher::NativeDispatcher(Core& core)
    : core_(core), epoch_(&core.dispatchEpoch), cache_(std::make_unique<Slot[]>(kCacheSlots)) {
    // The table rehashes once the element count exceeds the bucket count.
    table_.max_load_factor(1.0f);
}

NativeDispatcher::~NativeDispatcher() = default;

void NativeDispatcher::attachDifferential(std::unique_ptr<OverrideDifferential> differential) {
    differential_ = std::move(differential);
}

void NativeDispatcher::revoke(std::uint32_t address) {
    // Dropping the top three bits folds the mirrored segments together: 0x80010000 and 0xA0010000
    // both become 0x00010000.
    const std::uint32_t physical = address & 0x1FFFFFFF;
    // Covers the one 4-byte instruction word at the override's entry.
    core_.mipsrecExecutor().invalidate({physical, physical + 4}, ExecutableWriteSource::native);
}

bool NativeDispatcher::install(const NativeRegistration& registration) {
    const NativeKey& key = registration.key;
    if (key.image.id == 0 || key.image.generation == 0 || registration.function == nullptr ||
        registration.name.empty()) {
        keplin::error(channel::kNativeDispatch, "refused incomplete native override registration");
        return false;
    }
    // try_emplace leaves an existing entry untouched, so the first owner of a key keeps it.
    const auto [entry, inserted] =
        table_.try_emplace(key, Entry{std::string(registration.name), registration.function, registration.returns});
    if (!inserted) {
        keplin::error(channel::kNativeDispatch,
                      "refused duplicate override '{}' at image {}:{} address 0x{:08X}; owned by '{}'",
                      registration.name, key.image.id, key.image.generation, key.address, entry->second.name);
        return false;
    }
    // Every cached slot now holds an old epoch, so classify misses on all of them and
    // reclassifies.
    epoch_->advance();
    revoke(key.address);
    return true;
}

bool NativeDispatcher::remove(const NativeKey& key) {
    if (table_.erase(key) == 0) {
        return false;
    }
    epoch_->advance();
    revoke(key.address);
    return true;
}

bool NativeDispatcher::suppressed(const NativeKey& key) const {
    return std::find(suppressions_.begin(), suppressions_.end(), key) != suppressions_.end();
}

void NativeDispatcher::pushSuppression(const NativeKey& key) {
    suppressions_.push_back(key);
    // Slots are shared by pcs 64 KiB apart: 16384 slots, each covering one 4-byte word.
    cache_[slotOf(key.address)].epoch = 0;
}

void NativeDispatcher::popSuppression() {
    // Requires a matching push, which SuppressionScope supplies.
    cache_[slotOf(suppressions_.back().address)].epoch = 0;
    suppressions_.pop_back();
}

std::uint8_t NativeDispatcher::classifyUncached(unsigned pc) {
    const std::uint8_t kind = resolveHostDispatch(core_, pc).kind;
    // The mark sits in bit 8, above the kind byte, and classify never trusts a slot that carries
    // it.
    const std::uint16_t mark = Hle::isPadWorkAreaEntry(pc) ? kPadWorkAreaMark : 0;
    // Example: a host service (kind 1) at a pad work-area entry is stored as 0x101, and the return
    // value is still 1.
    cache_[slotOf(pc)] = {epoch_->value(), pc, static_cast<std::uint16_t>(mark | kind)};
    return kind;
}

const NativeDispatcher::Entry* NativeDispatcher::find(const NativeKey& key) const {
    const auto entry = table_.find(key);
    return entry != table_.end() ? &entry->second : nullptr;
}

std::optional<ExecutionResult> NativeDispatcher::invoke(const NativeKey& key) {
    const Entry* entry = find(key);
    // nullopt tells the caller to run the guest code itself.
    if (entry == nullptr || suppressed(key)) {
        return std::nullopt;
    }
    // An engaged result from the differential replaces the direct call; nullopt falls through to
    // it.
    if (differential_) {
        if (std::optional<ExecutionResult> checked =
                differential_->intercept(key, entry->name, entry->function, entry->returns)) {
            return checked;
        }
    }
    const NativeFunction function = entry->function;
    NativeExecutionScope scope(core_, key.address);
    function(&core_);
    return completeHostLeaf(core_, scope);
}

}  // namespace psx::cpu
