/*
 * Holds the fence budget in one process-wide value; each ScopedFenceBudget puts its own in place
 * and restores the earlier value on destruction.
 */
#include "psx/render/FenceBudget.h"

namespace psx::render {
namespace {

constinit std::chrono::milliseconds g_budget = kFenceBudget;

}  // namespace

std::chrono::milliseconds fenceBudget() { return g_budget; }

ScopedFenceBudget::ScopedFenceBudget(std::chrono::milliseconds budget) : previous_(g_budget) { g_budget = budget; }

ScopedFenceBudget::~ScopedFenceBudget() { g_budget = previous_; }

}  // namespace psx::render
