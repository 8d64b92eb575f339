/*
 * Tracks, frame by frame, which posed part records have a known single owner, so that motion
 * blending can tell whether a part belongs to the same actor across two samples. sample swaps the
 * current and previous owner maps and rebuilds per-model usage from the part list. Each part of a
 * model shown by exactly one still actor is then assigned an owner made of that actor and its
 * incarnation generation. live compares a record's owner in the two maps.
 */
#include "game/render/PartLiveness.h"

#include <algorithm>

#include "game/render/ActorTable.h"
#include "game/render/MappedReads.h"
#include "game/render/ModelTables.h"
#include "game/render/PosedParts.h"
#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"

namespace vlm {
void PartLiveness::noteActor(Core& core, std::uint32_t actor) {
    // An actor with any unreadable halfword is skipped whole, so it counts toward no model and
    // cannot make a model's use look single.
    const std::optional<std::uint16_t> model = mappedHalf(core, actor + kModelOffset);
    const std::optional<std::uint16_t> first = mappedHalf(core, actor + kFirstClipOffset);
    const std::optional<std::uint16_t> second = mappedHalf(core, actor + kSecondClipOffset);
    if (!model || !first || !second) {
        return;
    }
    auto use = std::ranges::find(uses, *model, &ModelUse::model);
    if (use == uses.end()) {
        use = uses.insert(uses.end(), ModelUse{.model = *model});
    }
    ++use->actors;
    use->lastActor = actor;
    // The flag only ever turns on: if any actor showing this model has both clips at kNoClip, the
    // model counts as still.
    use->still = use->still || (*first == kNoClip && *second == kNoClip);
}

void PartLiveness::sample(Core& core) {
    std::swap(current, previous);
    current.clear();
    uses.clear();
    // The list stops at the first zero word or at kPartListEnd, whichever comes first.
    for (std::uint32_t entry = guest::kPartList; entry < guest::kPartListEnd; entry += 4) {
        const std::uint32_t actor = core.mem_r32(entry);
        if (actor == 0) {
            break;
        }
        noteActor(core, actor);
    }
    const ActorIncarnations& incarnations = session(core).actorIncarnations;
    for (const ModelUse& use : uses) {
        const std::optional<std::uint32_t> table = modelTable(core, use.model);
        // Models shown by two or more actors, by a moving actor, or with no table are skipped, so
        // their parts get no owner and read as not live.
        if (use.actors != 1 || !use.still || !table) {
            continue;
        }
        const Owner owner{use.lastActor, incarnations.generation(use.lastActor)};
        const std::optional<std::uint16_t> first = mappedHalf(core, *table + kFirstPartOffset);
        const std::optional<std::uint16_t> end = mappedHalf(core, *table + kEndPartOffset);
        if (!first || !end) {
            continue;
        }
        // The end is clamped to the posed-part table. For example, first 150 and end 170 assign
        // parts 150..159.
        for (std::uint32_t i = *first; i < std::min<std::uint32_t>(*end, kPosedParts); ++i) {
            // try_emplace keeps the first owner when two models name the same record.
            current.try_emplace(posedPart(i), owner);
        }
    }
}

bool PartLiveness::live(std::uint32_t record) const {
    const auto now = current.find(record);
    if (now == current.end()) {
        return false;
    }
    const auto before = previous.find(record);
    // A record that had no owner last frame counts as live. One owned in both frames must match on
    // both actor and generation, so a new incarnation at the same actor address does not blend.
    return before == previous.end() || before->second == now->second;
}

}  // namespace vlm
