#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/ExecutionResult.h"
#include "cpu/NativeKey.h"

class Core;

namespace psx::cpu {

struct DifferentialSelector {
    std::string text;
    std::uint32_t address = 0;
    bool hasAddress = false;
};

// Which overrides to check against their guest code, and how; a refusal
// means the configuration is unusable and nothing is armed.
struct OverrideDifferentialConfig {
    std::vector<DifferentialSelector> selectors;
    std::uint32_t firstCalls = 16;
    std::uint32_t everyKth = 64;
    std::uint32_t deadStackBytes = 8192;
    std::string reportPath = "scratch/override_differential.json";
    std::optional<std::string> refusal;
};

inline constexpr const char* kDefaultDifferentialReportPath = "scratch/override_differential.json";

// The configuration the ORVANTA_OVERRIDE_DIFF* knobs ask for, with a refusal
// when they are unusable.
OverrideDifferentialConfig overrideDifferentialConfigFrom(std::string_view selectors, std::int64_t first,
                                                          std::int64_t every, std::int64_t deadStack,
                                                          std::string_view reportPath);

// Checks sampled calls of native overrides against the guest code they
// replace. Its own issue fills it in.
class OverrideDifferential {
public:
    OverrideDifferential(Core& core, OverrideDifferentialConfig config) : core_(core), config_(std::move(config)) {}

    const OverrideDifferentialConfig& config() const { return config_; }

    // Offered every override call; a result means the differential ran the
    // call itself. Until it lands, every call runs natively.
    std::optional<ExecutionResult> intercept(const NativeKey& key, std::string_view name, NativeFunction function,
                                             NativeReturn returns) {
        (void)key;
        (void)name;
        (void)function;
        (void)returns;
        return std::nullopt;
    }

private:
    Core& core_;
    OverrideDifferentialConfig config_;
};

}  // namespace psx::cpu
