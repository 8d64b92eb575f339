/*
 * Keeps an ordered list of documents, where later ones lie on top, and routes input through them.
 * Mouse moves hit-test the topmost visible documents to set hover. Button presses track a pressed
 * element to produce clicks and move focus, and keys and text go to the focus or to the input
 * document. Each event passes through capture, target and bubble over the target's ancestors, and
 * a listener that stops propagation also cancels the default action that follows. DispatchScope
 * counts nesting so elements and documents removed by listeners stay alive in the retired lists
 * until the outermost handler returns. Update restyles, lays out dirty documents and builds
 * geometry, and Render draws what the last Update left.
 */
#include "uidoc/Context.h"

#include <algorithm>

#include "keplin/log.h"
#include "uidoc/CoreState.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/EventListener.h"
#include "uidoc/GeometryBuilder.h"
#include "uidoc/LayoutEngine.h"
#include "uidoc/MarkupParser.h"
#include "uidoc/StyleEngine.h"

namespace uidoc {

namespace {

// Wheel steps are lines; a line scrolls this many of the scroller's lines.
constexpr float kLinesPerWheelStep = 3;

// Walks up the parents, so it is true when root is element itself or any ancestor; a null element
// gives false.
bool isWithin(const Element* element, const Element* root) {
    for (; element != nullptr; element = element->GetParentNode()) {
        if (element == root) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Counts nested dispatches so that elements removed by a listener live
// until the outermost event (and its default action) is done.
class DispatchScope {
public:
    // The referenced depth and lists belong to the Context and are shared by every scope open at
    // the same time.
    explicit DispatchScope(int& depth, std::vector<ElementPtr>& retired,
                           std::vector<std::unique_ptr<ElementDocument>>& documents)
        : depth_(depth), retired_(retired), documents_(documents) {
        ++depth_;
    }
    ~DispatchScope() {
        // Only the scope that brings the depth back to zero frees what was retired during the
        // whole nested dispatch.
        if (--depth_ == 0) {
            retired_.clear();
            documents_.clear();
        }
    }

private:
    int& depth_;
    std::vector<ElementPtr>& retired_;
    std::vector<std::unique_ptr<ElementDocument>>& documents_;
};

Context::Context(std::string name, Vector2i dimensions) : name_(std::move(name)), dimensions_(dimensions) {}

Context::~Context() {
    // Runs at dispatch depth zero, so each document is destroyed at once instead of being retired.
    UnloadAllDocuments();
    overlay_ = nullptr;
}

void Context::SetDimensions(Vector2i dimensions) {
    if (dimensions != dimensions_) {
        dimensions_ = dimensions;
        // media_dirty_ makes the next refreshStyles pass true to StyleEngine::Update for every
        // document; an unchanged value does nothing.
        media_dirty_ = layout_dirty_ = true;
    }
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    if (ratio != dp_ratio_) {
        dp_ratio_ = ratio;
        media_dirty_ = layout_dirty_ = true;
    }
}

ElementDocument* Context::LoadDocument(const std::string& path) {
    std::string text;
    if (!Core().Files().LoadFile(path, text)) {
        keplin::error("uidoc", "document {} could not be read", path);
        return nullptr;
    }
    return LoadDocumentFromMemory(text, path);
}

ElementDocument* Context::LoadDocumentFromMemory(const std::string& rml, const std::string& source_url) {
    std::unique_ptr<ElementDocument> document = MarkupParser::ParseDocument(this, rml, source_url);
    if (!document) {
        return nullptr;
    }
    // The new document goes last, making it topmost for hit testing and inputDocument. The
    // returned pointer stays owned by documents_.
    documents_.push_back(std::move(document));
    layout_dirty_ = true;
    return documents_.back().get();
}

void Context::UnloadDocument(ElementDocument* document) { closeDocument(document); }

void Context::UnloadAllDocuments() {
    // Each closeDocument erases the last entry, so the loop ends when the list is empty.
    while (!documents_.empty()) {
        closeDocument(documents_.back().get());
    }
}

// A pointer not in documents_ is ignored. Focus, hover and press are cleared before the document
// leaves the list. Inside a dispatch the document moves to retired_documents_, since listeners
// further up the call stack may still touch it. Otherwise it is destroyed when closed goes out of
// scope.
void Context::closeDocument(ElementDocument* document) {
    const auto found =
        std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
    if (found == documents_.end()) {
        return;
    }
    elementDetached(document);
    document->detachListeners();
    std::unique_ptr<ElementDocument> closed = std::move(*found);
    documents_.erase(found);
    layout_dirty_ = true;
    if (dispatch_depth_ > 0) {
        retired_documents_.push_back(std::move(closed));
    }
}

// Outside a dispatch the element is destroyed when the parameter goes out of scope.
void Context::retire(ElementPtr element) {
    if (dispatch_depth_ > 0) {
        retired_.push_back(std::move(element));
    }
}

void Context::elementDetached(Element* root) {
    // Each of focus, hover and press is cleared if it lies in the detached subtree. Hover moves to
    // the subtree's parent instead.
    if (isWithin(focus_, root)) {
        focus_ = nullptr;
        updateKeyboard();
    }
    if (isWithin(hover_, root)) {
        setHover(root->GetParentNode());
    }
    if (isWithin(pressed_, root)) {
        pressed_ = nullptr;
    }
}

// Refuses elements in a hidden document and, while a modal document takes input, elements of any
// other document. Only input, textarea, button or tab_index Auto qualify. The element and every
// ancestor must be free of a disabled attribute, the disabled pseudo-class and display None.
bool Context::canFocus(const Element& element) const {
    const ElementDocument* document = element.GetOwnerDocument();
    if (document == nullptr || !document->IsVisible()) {
        return false;
    }
    const ElementDocument* input = inputDocument();
    if (input != nullptr && input->IsModal() && input != document) {
        return false;
    }
    const std::string& tag = element.GetTagName();
    if (tag != "input" && tag != "textarea" && tag != "button" && element.style_.tab_index != TabIndex::Auto) {
        return false;
    }
    for (const Element* e = &element; e != nullptr; e = e->GetParentNode()) {
        if (e->HasAttribute("disabled") || e->IsPseudoClassSet("disabled") || e->style_.display == Display::None) {
            return false;
        }
    }
    return true;
}

void Context::refreshStyles() {
    for (const auto& document : documents_) {
        // The media flag is passed to every document and then cleared once, so all documents see
        // the same media change.
        StyleEngine::Update(*document, media_dirty_);
    }
    media_dirty_ = false;
}

// Styles are refreshed first so canFocus sees current display and tab_index values. Returns true
// when the element already has focus or the change went through, and false when canFocus refuses.
// A null element clears focus.
bool Context::focusElement(Element* element) {
    refreshStyles();
    if (element == focus_) {
        return true;
    }
    if (element != nullptr && !canFocus(*element)) {
        return false;
    }
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    Element* old = focus_;
    // focus_ is set before Blur is dispatched so blur listeners see the new focus. If one of them
    // moves focus elsewhere, the check below skips the Focus event for this element.
    focus_ = element;
    if (old != nullptr) {
        old->SetPseudoClass("focus", false);
        old->geometry_dirty_ = true;
        Event blur(EventId::Blur, old);
        dispatch(blur);
    }
    if (element != nullptr && focus_ == element) {
        element->SetPseudoClass("focus", true);
        element->geometry_dirty_ = true;
        Event focus(EventId::Focus, element);
        dispatch(focus);
    }
    updateKeyboard();
    return true;
}

void Context::updateKeyboard() {
    auto* field = dynamic_cast<ElementFormControl*>(focus_);
    // Reacts only when the focused form control changes, so refocusing the same field or moving
    // between non-fields does not toggle the keyboard again.
    if (field == keyboard_field_) {
        return;
    }
    keyboard_field_ = field;
    if (field != nullptr) {
        const Rectanglef box = field->GetBorderBox();
        // Places the keyboard at the field's top-left corner with its line height.
        Core().System().ActivateKeyboard(box.Left(), box.Top(), field->style_.LineHeight());
    } else {
        Core().System().DeactivateKeyboard();
    }
}

// Builds Tab order by depth-first preorder over the input document. Children are pushed in reverse
// so they pop in document order, and text nodes are skipped. Example: with order [a, b, c] and
// focus on b, backwards gives (1 + 3 - 1) % 3 = 0, so a; forward from c wraps to a. Without a
// current focus in the order, forward takes the first element and backwards the last.
void Context::moveFocus(bool backwards) {
    refreshStyles();
    ElementDocument* document = inputDocument();
    if (document == nullptr) {
        return;
    }
    std::vector<Element*> order;
    std::vector<Element*> pending{document};
    while (!pending.empty()) {
        Element* element = pending.back();
        pending.pop_back();
        if (element->GetText() == nullptr && canFocus(*element)) {
            order.push_back(element);
        }
        for (auto child = element->children_.rbegin(); child != element->children_.rend(); ++child) {
            pending.push_back(child->get());
        }
    }
    if (order.empty()) {
        return;
    }
    const auto current = std::find(order.begin(), order.end(), focus_);
    const std::size_t count = order.size();
    std::size_t next = backwards ? count - 1 : 0;
    if (current != order.end()) {
        const auto index = static_cast<std::size_t>(current - order.begin());
        next = backwards ? (index + count - 1) % count : (index + 1) % count;
    }
    if (focusElement(order[next])) {
        order[next]->ScrollIntoView({ScrollAlignment::Nearest, ScrollAlignment::Nearest});
    }
}

// Priority: the topmost modal document, then the focused element's document, then the topmost
// visible document.
ElementDocument* Context::inputDocument() const {
    for (auto document = documents_.rbegin(); document != documents_.rend(); ++document) {
        if ((*document)->IsModal()) {
            return document->get();
        }
    }
    if (focus_ != nullptr) {
        return focus_->GetOwnerDocument();
    }
    for (auto document = documents_.rbegin(); document != documents_.rend(); ++document) {
        if ((*document)->IsVisible()) {
            return document->get();
        }
    }
    return nullptr;
}

namespace {

Element* hitTest(Element& element, Vector2f point, float scrolled) {
    // An Overflow::Auto element clips, so a point outside its border box hits nothing inside it;
    // other elements let descendants outside their box be hit.
    if (!element.GetBorderBox().Contains(point) && element.GetComputedStyle().overflow_y == Overflow::Auto) {
        return nullptr;
    }
    // Children are tried last to first, so a later sibling wins over an earlier one it overlaps.
    // Text nodes and display None children are skipped.
    for (int i = element.GetNumChildren() - 1; i >= 0; --i) {
        Element* child = element.GetChild(i);
        if (child->GetText() == nullptr && child->GetComputedStyle().display != Display::None) {
            if (Element* hit = hitTest(*child, point, scrolled)) {
                return hit;
            }
        }
    }
    // An element with hidden visibility cannot be hit itself, though its visible children can.
    const bool visible = element.GetComputedStyle().visibility == Visibility::Visible;
    return visible && element.GetBorderBox().Contains(point) ? &element : nullptr;
}

}  // namespace

Element* Context::elementAt(Vector2f point) const {
    for (auto document = documents_.rbegin(); document != documents_.rend(); ++document) {
        if (!(*document)->IsVisible()) {
            continue;
        }
        if (Element* hit = hitTest(**document, point, 0)) {
            return hit;
        }
        // A modal document that the point misses still swallows it, so nothing in documents
        // beneath can be hovered.
        if ((*document)->IsModal()) {
            return document->get();
        }
    }
    return nullptr;
}

void Context::dispatch(Event& event) {
    Element* target = event.GetTargetElement();
    if (target == nullptr) {
        return;
    }
    // path runs from the parent up to the root. Capture walks it root first and bubble walks it
    // parent first.
    std::vector<Element*> path;
    for (Element* ancestor = target->GetParentNode(); ancestor != nullptr; ancestor = ancestor->GetParentNode()) {
        path.push_back(ancestor);
    }
    const auto call = [&](Element* element, EventPhase phase) {
        event.SetPhase(phase);
        event.SetCurrentElement(element);
        // Listeners are copied so that one adding or removing listeners cannot break the loop. The
        // still_there check skips any listener that an earlier listener of this element removed,
        // and listeners added during the call wait for the next event.
        const std::vector<Element::Listener> listeners = element->listeners_;
        for (const Element::Listener& listener : listeners) {
            const bool wanted = listener.event == event.GetId() &&
                                (phase == EventPhase::Target || listener.capture == (phase == EventPhase::Capture));
            const bool still_there =
                std::any_of(element->listeners_.begin(), element->listeners_.end(), [&](const Element::Listener& l) {
                    return l.listener == listener.listener && l.event == listener.event &&
                           l.capture == listener.capture;
                });
            if (wanted && still_there) {
                listener.listener->ProcessEvent(event);
            }
        }
    };
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    for (auto ancestor = path.rbegin(); ancestor != path.rend() && event.IsPropagating(); ++ancestor) {
        call(*ancestor, EventPhase::Capture);
    }
    if (event.IsPropagating()) {
        call(target, EventPhase::Target);
    }
    for (auto ancestor = path.begin(); ancestor != path.end() && event.IsPropagating(); ++ancestor) {
        call(*ancestor, EventPhase::Bubble);
    }
}

Event Context::makeKeyEvent(EventId id, Element* target, Input::KeyIdentifier key, int modifiers) const {
    Event event(id, target);
    event.SetParameter("key_identifier", static_cast<int>(key));
    // Each modifier becomes a 0 or 1 parameter.
    event.SetParameter("ctrl_key", (modifiers & Input::KM_CTRL) != 0 ? 1 : 0);
    event.SetParameter("shift_key", (modifiers & Input::KM_SHIFT) != 0 ? 1 : 0);
    event.SetParameter("alt_key", (modifiers & Input::KM_ALT) != 0 ? 1 : 0);
    return event;
}

void Context::ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state) {
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    // With no focus, keys go to the input document itself.
    Element* target = focus_ != nullptr ? focus_ : inputDocument();
    if (target == nullptr) {
        return;
    }
    Event event = makeKeyEvent(EventId::Keydown, target, key, key_modifier_state);
    dispatch(event);
    // A stopped event cancels the default action.
    if (!event.IsPropagating()) {
        return;
    }
    // Tab moves focus backwards with shift and forwards without. Other keys reach OnKeyDown only
    // if no listener moved focus during the dispatch.
    if (key == Input::KI_TAB) {
        moveFocus((key_modifier_state & Input::KM_SHIFT) != 0);
    } else if (focus_ != nullptr && focus_ == target) {
        focus_->OnKeyDown(event);
    }
}

void Context::ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state) {
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    Element* target = focus_ != nullptr ? focus_ : inputDocument();
    if (target != nullptr) {
        Event event = makeKeyEvent(EventId::Keyup, target, key, key_modifier_state);
        dispatch(event);
    }
}

void Context::ProcessTextInput(const std::string& text) {
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    Element* target = focus_;
    if (target == nullptr) {
        return;
    }
    Event event(EventId::Textinput, target);
    event.SetParameter("text", text);
    dispatch(event);
    // The default text handling runs only if propagation continued and focus stayed on the target.
    if (event.IsPropagating() && focus_ == target) {
        target->OnTextInput(text);
    }
}

// Hover is set on the element and every ancestor. Only elements of the old chain that are not in
// the new one lose it. Example: moving from A/B/C to A/B/D clears C, then sets D, B and A.
void Context::setHover(Element* element) {
    std::vector<Element*> old_chain;
    for (Element* e = hover_; e != nullptr; e = e->GetParentNode()) {
        old_chain.push_back(e);
    }
    std::vector<Element*> new_chain;
    for (Element* e = element; e != nullptr; e = e->GetParentNode()) {
        new_chain.push_back(e);
    }
    for (Element* e : old_chain) {
        if (std::find(new_chain.begin(), new_chain.end(), e) == new_chain.end()) {
            e->SetPseudoClass("hover", false);
        }
    }
    for (Element* e : new_chain) {
        e->SetPseudoClass("hover", true);
    }
    hover_ = element;
}

void Context::ProcessMouseMove(int x, int y, int) {
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    mouse_ = {static_cast<float>(x), static_cast<float>(y)};
    Element* element = elementAt(mouse_);
    // Hover and cursor change only when the hit element changes, but Mousemove goes out on every
    // move over an element. An empty cursor string is sent when nothing is hit.
    if (element != hover_) {
        setHover(element);
        Core().System().SetMouseCursor(element != nullptr ? element->style_.cursor : std::string());
    }
    if (element != nullptr) {
        Event event(EventId::Mousemove, element);
        event.SetParameter("mouse_x", x);
        event.SetParameter("mouse_y", y);
        dispatch(event);
    }
}

void Context::ProcessMouseButtonDown(int button_index, int) {
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    Element* target = hover_;
    // Only the primary button records a press, even over nothing, so a later release elsewhere
    // cannot click.
    if (button_index == 0) {
        pressed_ = target;
    }
    if (target == nullptr) {
        return;
    }
    Event event(EventId::Mousedown, target);
    event.SetParameter("button", button_index);
    dispatch(event);
    // Focus follows only a primary press whose event kept propagating and whose pressed element
    // was not cleared by a listener.
    if (!event.IsPropagating() || button_index != 0 || pressed_ != target) {
        return;
    }
    Element* focusable = target;
    // The nearest focusable ancestor takes focus; if there is none, focusElement(nullptr) clears
    // focus.
    while (focusable != nullptr && !canFocus(*focusable)) {
        focusable = focusable->GetParentNode();
    }
    focusElement(focusable);
    if (auto* field = dynamic_cast<ElementFormControl*>(focusable); field != nullptr && focus_ == field) {
        field->placeCaret(mouse_);
    }
}

void Context::ProcessMouseButtonUp(int button_index, int) {
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    Element* target = hover_;
    // Any primary release ends the press. For other buttons pressed stays null, so they never
    // produce a Click.
    Element* pressed = button_index == 0 ? std::exchange(pressed_, nullptr) : nullptr;
    if (target == nullptr) {
        return;
    }
    Event event(EventId::Mouseup, target);
    event.SetParameter("button", button_index);
    dispatch(event);
    // A click needs press and release on the same element, with hover still on it after the
    // mouseup listeners.
    if (pressed == target && hover_ == target) {
        Event click(EventId::Click, target);
        click.SetParameter("button", button_index);
        dispatch(click);
    }
}

void Context::ProcessMouseWheel(float delta, int) {
    const DispatchScope scope(dispatch_depth_, retired_, retired_documents_);
    Element* target = hover_;
    if (target == nullptr) {
        return;
    }
    Event event(EventId::Mousescroll, target);
    event.SetParameter("wheel_delta_y", delta);
    dispatch(event);
    // Scrolling is the default action, skipped when a listener stops the event.
    if (event.IsPropagating()) {
        scrollBy(target, delta);
    }
}

// Example: size.y 200 with 1 px top and bottom borders gives client 198; content_height 500 gives
// limit 302. With font_size 12 one step is 3 × 14.4 = 43.2 px, so scroll_top 290 clamps to 302. A
// scroller already at its limit stays unchanged, and the search moves on to its ancestors.
// Negative steps scroll up.
void Context::scrollBy(Element* from, float steps) {
    for (Element* scroller = from; scroller != nullptr; scroller = scroller->GetParentNode()) {
        if (scroller->style_.overflow_y != Overflow::Auto) {
            continue;
        }
        const Element::Box& box = scroller->box_;
        const float client = box.size.y - box.border[kTop] - box.border[kBottom];
        const float limit = std::max(0.0f, box.content_height - client);
        const float scrolled =
            std::clamp(scroller->scroll_top_ + steps * kLinesPerWheelStep * scroller->style_.LineHeight(), 0.0f, limit);
        if (scrolled != scroller->scroll_top_) {
            scroller->scroll_top_ = scrolled;
            return;
        }
    }
}

void Context::ProcessMouseLeave() { setHover(nullptr); }

void Context::Update() {
    refreshStyles();
    // Only visible documents are laid out, and only after something set layout_dirty_.
    if (layout_dirty_) {
        for (const auto& document : documents_) {
            if (document->IsVisible()) {
                LayoutEngine::Layout(*document, dimensions_);
            }
        }
        layout_dirty_ = false;
    }
    CoreState& core = Core();
    // Without a render interface and font engine, styles and layout still update but no geometry
    // is built.
    if (core.render == nullptr || !core.fonts) {
        return;
    }
    for (const auto& document : documents_) {
        if (document->IsVisible()) {
            GeometryBuilder::Build(*document, *core.render);
        }
    }
    // Glyphs used by the geometry just built are handed to the renderer after every document is
    // built.
    core.fonts->Upload(core.render);
}

void Context::Render() {
    RenderInterface* render = Core().render;
    if (render == nullptr) {
        return;
    }
    for (const auto& document : documents_) {
        if (document->IsVisible()) {
            GeometryBuilder::Render(*document, *render);
        }
    }
    // The overlay draws after the documents, so it appears over them.
    if (overlay_) {
        overlay_();
    }
}

}  // namespace uidoc
