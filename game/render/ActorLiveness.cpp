#include "game/render/ActorLiveness.h"

#include "game/render/ActorTable.h"
#include "game/render/MappedReads.h"
#include "game/runtime/Session.h"

namespace vlm {
namespace {

// The game's list of the actors in play, zero-ended; it never holds more
// actors than the table has records.
constexpr std::uint32_t kActorList = 0x800B18A8;

}  // namespace

void ActorLiveness::sample(Core& core) {
    present.clear();
    changed.clear();
    for (std::uint32_t entry = kActorList; present.size() < kActorRecords; entry += 4) {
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
        const auto [seen, inserted] = generations.try_emplace(record, generation);
        if (!inserted && seen->second != generation) {
            changed.insert(record);
            seen->second = generation;
        }
    }
}

bool ActorLiveness::live(std::uint32_t record) const { return present.contains(record) && !changed.contains(record); }

}  // namespace vlm
