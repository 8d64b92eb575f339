#include "cpu/OverrideDifferential.h"
#include "psx/config/config.h"

// Kept apart from the knob table: only a machine that arms the override
// differential links the code that validates its configuration.
namespace psx::config {

namespace {

template <typename T>
const T& knobValue(std::string_view name) {
    return dynamic_cast<const keplin::cvar::Var<T>&>(*keplin::cvar::find(name)).value();
}

}  // namespace

psx::cpu::OverrideDifferentialConfig override_differential_config() {
    return psx::cpu::overrideDifferentialConfigFrom(
        knobValue<std::string>("ORVANTA_OVERRIDE_DIFF"), knobValue<long>("ORVANTA_OVERRIDE_DIFF_FIRST"),
        knobValue<long>("ORVANTA_OVERRIDE_DIFF_EVERY"), knobValue<long>("ORVANTA_OVERRIDE_DIFF_DEAD_STACK"),
        knobValue<std::string>("ORVANTA_OVERRIDE_DIFF_REPORT"));
}

}  // namespace psx::config
