/*
 * Carries one event's id, its target and current element, its dispatch phase, a stop flag and
 * named int, float or string parameters. The phase and current element start as None and null and
 * change only through SetPhase and SetCurrentElement. StopPropagation only sets a flag that
 * IsPropagating reads back; the element pointers are held as given and never deleted here.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace uidoc {

class Element;

enum class EventId : std::uint16_t {
    Invalid = 0,
    Click,
    Mousedown,
    Mouseup,
    Mousemove,
    Mousescroll,
    Keydown,
    Keyup,
    Textinput,
    Focus,
    Blur,
};

enum class EventPhase {
    None,
    Capture,
    Target,
    Bubble,
};

// One event on its way from the document down to its target and back up.
class Event {
public:
    using Parameter = std::variant<int, float, std::string>;

    Event(EventId id, Element* target) : id_(id), target_(target) {}

    EventId GetId() const { return id_; }
    EventPhase GetPhase() const { return phase_; }
    Element* GetTargetElement() const { return target_; }
    Element* GetCurrentElement() const { return current_; }

    void StopPropagation() { stopped_ = true; }
    bool IsPropagating() const { return !stopped_; }

    // An existing parameter of the same name is replaced.
    void SetParameter(const std::string& name, Parameter value) { parameters_[name] = std::move(value); }

    // The named parameter converted to T, or the default when absent.
    template <typename T>
    T GetParameter(const std::string& name, T default_value) const {
        // A numeric T accepts a stored int or float through static_cast, so a float 2.7 read as
        // int gives 2. A string T accepts only a stored string. Any other stored type gives the
        // default, as an absent name does.
        const auto found = parameters_.find(name);
        if (found == parameters_.end()) {
            return default_value;
        }
        if constexpr (std::is_same_v<T, std::string>) {
            if (const auto* text = std::get_if<std::string>(&found->second)) {
                return *text;
            }
            return default_value;
        } else {
            if (const auto* number = std::get_if<int>(&found->second)) {
                return static_cast<T>(*number);
            }
            if (const auto* number = std::get_if<float>(&found->second)) {
                return static_cast<T>(*number);
            }
            return default_value;
        }
    }

    void SetPhase(EventPhase phase) { phase_ = phase; }
    void SetCurrentElement(Element* element) { current_ = element; }

private:
    EventId id_;
    EventPhase phase_ = EventPhase::None;
    Element* target_;
    Element* current_ = nullptr;
    bool stopped_ = false;
    std::map<std::string, Parameter, std::less<>> parameters_;
};

}  // namespace uidoc
