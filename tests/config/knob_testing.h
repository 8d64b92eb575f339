#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keplin/cvar.h"
#include "keplin/log.h"

namespace knobtesting {

// Sets a knob's run-time layer for one scope and clears it afterwards.
class RuntimeValue {
public:
    RuntimeValue(std::string_view name, std::string_view text) : var_(*keplin::cvar::find(name)) {
        EXPECT_TRUE(var_.apply(text, keplin::cvar::Layer::runtime)) << name << "=" << text;
    }
    RuntimeValue(const RuntimeValue&) = delete;
    RuntimeValue& operator=(const RuntimeValue&) = delete;
    ~RuntimeValue() { var_.clear(keplin::cvar::Layer::runtime); }

private:
    keplin::cvar::VarBase& var_;
};

// The lines logged while the action runs, without their timestamps.
inline std::vector<std::string> captureLines(const std::function<void()>& action) {
    std::vector<std::string> lines;
    keplin::set_sink([&](keplin::Level, std::string_view line) {
        const std::size_t open = line.find('[');
        lines.emplace_back(std::string(line.substr(0, open)) + std::string(line.substr(open + 27)));
    });
    action();
    keplin::set_sink({});
    return lines;
}

}  // namespace knobtesting
