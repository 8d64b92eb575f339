// Linked into every test binary that runs on the private X server (see
// orvanta_test): there the GPU is the software one, shared with the rest of a
// busy machine, and a fence that takes long is load, not a lost GPU. The
// product's five seconds would latch a fault the test did not cause.
#include "psx/render/FenceBudget.h"

namespace {

const psx::render::ScopedFenceBudget kSoftwareGpuBudget{std::chrono::minutes(2)};

}  // namespace
