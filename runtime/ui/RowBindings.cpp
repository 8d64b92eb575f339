/*
 * Builds the three ordinary row bindings behind factory functions and keeps the concrete classes
 * private to this file. A mod toggle passes availability, value text and stepping to ModRowModel
 * under its setting name. A title setting moves its cvar along the setting's grid and saves
 * through Mods. An action runs a stored function and asks an optional predicate whether it is
 * available. Every binding holds plain pointers and owns nothing it changes.
 */
#include "ui/RowBindings.h"

#include "psx/game/Mods.h"
#include "psx/game/TitleIntSetting.h"
#include "ui/ModRowModel.h"

namespace psx::ui {

namespace {

// The grid value dir steps from the effective value v (snapped first); the
// minimum for a step below 1 or an empty range.
std::int64_t steppedTitleSetting(const psx::game::TitleIntSetting& setting, std::int64_t v, int dir) {
    // Stepping starts from the snapped value rather than v itself, so a value stored off the grid
    // still moves by whole steps; the outer snap puts the sum back on the grid within the bounds.
    const std::int64_t snapped = Mods::snapToGrid(v, setting.min, setting.max, setting.step);
    return Mods::snapToGrid(snapped + dir * setting.step, setting.min, setting.max, setting.step);
}

class ModToggleBinding : public RowBinding {
public:
    ModToggleBinding(Mods* mods, std::string name) : mods_(mods), name_(std::move(name)) {}

    // A null Mods makes the row unavailable, so the pane leaves it out when it is built.
    bool available() const override { return mods_ != nullptr && ModRowModel::available(*mods_, name_); }
    bool text(std::string& out) const override {
        return mods_ != nullptr && ModRowModel::value_text(*mods_, name_, out);
    }
    // The direction is ignored, so activation always toggles; this binding does not claim the
    // arrows, so left and right switch tabs instead.
    void step(int) override {
        if (mods_ != nullptr) {
            ModRowModel::toggle(*mods_, name_);
        }
    }

private:
    Mods* mods_;
    std::string name_;
};

class TitleSettingBinding : public RowBinding {
public:
    TitleSettingBinding(const psx::game::TitleIntSetting* setting, Mods* mods) : setting_(setting), mods_(mods) {}

    bool text(std::string& out) const override {
        out = setting_->text();
        // Always true, so the row always shows the setting's text.
        return true;
    }
    void step(int dir) override {
        keplin::cvar::Var<long>& var = *setting_->var;
        // The new value is written to the settings layer; it is saved only when Mods is present
        // and otherwise stays in memory.
        var.set(steppedTitleSetting(*setting_, var.value(), dir), keplin::cvar::Layer::settings);
        if (mods_ != nullptr) {
            mods_->save();
        }
    }
    // Claiming the arrows lets left and right step the value instead of switching tabs.
    bool steps_with_arrows() const override { return true; }

private:
    const psx::game::TitleIntSetting* setting_;
    Mods* mods_;
};

class ActionBinding : public RowBinding {
public:
    ActionBinding(std::function<void()> run, std::function<bool()> available)
        : run_(std::move(run)), available_(std::move(available)) {}

    // An empty predicate counts as always available.
    bool available() const override { return !available_ || available_(); }
    void step(int) override {
        if (run_) {
            run_();
        }
    }

private:
    std::function<void()> run_;
    std::function<bool()> available_;
};

}  // namespace

std::unique_ptr<RowBinding> make_mod_toggle_binding(Mods* mods, std::string name) {
    return std::make_unique<ModToggleBinding>(mods, std::move(name));
}

std::unique_ptr<RowBinding> make_title_setting_binding(const psx::game::TitleIntSetting* setting, Mods* mods) {
    return std::make_unique<TitleSettingBinding>(setting, mods);
}

std::unique_ptr<RowBinding> make_action_binding(std::function<void()> run, std::function<bool()> available) {
    return std::make_unique<ActionBinding>(std::move(run), std::move(available));
}

}  // namespace psx::ui
