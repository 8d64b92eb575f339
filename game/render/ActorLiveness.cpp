/*
 * Decides, at each sample, which actor records may be blended: those listed in the game's actor
 * list whose reset count has not moved since the previous sample. sample must run before live is
 * asked. The two sets are rebuilt on every call, while the remembered counts persist across calls.
 */
#include "game/render/ActorLiveness.h"

#include "game/render/ActorTable.h"
#include "game/render/MappedReads.h"
#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"

namespace vlm {
void ActorLiveness::sample(Core& core) {
    present.clear();
    changed.clear();
    // The walk stops at a zero or unmapped entry, or once kActorRecords distinct records are held.
    for (std::uint32_t entry = guest::kActorList; present.size() < kActorRecords; entry += 4) {
        const std::optional<std::uint32_t> actor = mappedWord(core, entry);
        if (!actor || *actor == 0) {
            break;
        }
        present.insert(*actor);
    }
    const ActorIncarnations& incarnations = session(core).actorIncarnations;
    for (std::uint32_t i = 0; i < kActorRecords; ++i) {
        const std::uint32_t record = actorRecord(i);
        const std::uint32_t generation = incarnations.generation(record);
        // A record seen for the first time only stores its count and is never marked. If a stored
        // count moves, for example from 3 to 4, the record is marked changed and the new count is
        // kept.
        const auto [seen, inserted] = generations.try_emplace(record, generation);
        if (!inserted && seen->second != generation) {
            changed.insert(record);
            seen->second = generation;
        }
    }
}

bool ActorLiveness::live(std::uint32_t record) const { return present.contains(record) && !changed.contains(record); }

}  // namespace vlm
