#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uidoc/ElementDocument.h"
#include "uidoc/Event.h"
#include "uidoc/Input.h"
#include "uidoc/Types.h"

namespace uidoc {

class ElementFormControl;

// A surface of documents: their size and density, the focus and hover,
// input routing, and the per-frame Update and Render.
class Context {
public:
    Context(std::string name, Vector2i dimensions);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const std::string& GetName() const { return name_; }
    Vector2i GetDimensions() const { return dimensions_; }
    void SetDimensions(Vector2i dimensions);
    float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
    void SetDensityIndependentPixelRatio(float ratio);

    // Null (the cause logged) when the file cannot be read or parsed.
    ElementDocument* LoadDocument(const std::string& path);
    ElementDocument* LoadDocumentFromMemory(const std::string& rml, const std::string& source_url = "[from memory]");
    void UnloadDocument(ElementDocument* document);
    int GetNumDocuments() const { return static_cast<int>(documents_.size()); }
    // Null past the end.
    ElementDocument* GetDocument(int index) const {
        return index >= 0 && index < GetNumDocuments() ? documents_[static_cast<std::size_t>(index)].get() : nullptr;
    }
    void UnloadAllDocuments();

    Element* GetFocusElement() const { return focus_; }
    Element* GetHoverElement() const { return hover_; }

    // Restyles, lays out and compiles what changed since the last call.
    void Update();
    // Draws the shown documents as the last Update left them.
    void Render();

    void ProcessMouseMove(int x, int y, int key_modifier_state);
    void ProcessMouseButtonDown(int button_index, int key_modifier_state);
    void ProcessMouseButtonUp(int button_index, int key_modifier_state);
    // Positive delta scrolls down, in lines.
    void ProcessMouseWheel(float delta, int key_modifier_state);
    void ProcessMouseLeave();
    void ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state);
    void ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state);
    void ProcessTextInput(const std::string& text);

    // Drawn after the documents on every Render (the inspector's outline).
    void SetRenderOverlay(std::function<void()> overlay) { overlay_ = std::move(overlay); }

private:
    friend class Element;
    friend class ElementDocument;

    void refreshStyles();
    bool focusElement(Element* element);
    bool canFocus(const Element& element) const;
    void moveFocus(bool backwards);
    ElementDocument* inputDocument() const;
    Element* elementAt(Vector2f point) const;
    void dispatch(Event& event);
    Event makeKeyEvent(EventId id, Element* target, Input::KeyIdentifier key, int modifiers) const;
    void setHover(Element* element);
    void elementDetached(Element* root);
    void retire(ElementPtr element);
    void retire(std::unique_ptr<ElementDocument> document);
    void closeDocument(ElementDocument* document);
    void updateKeyboard();
    // Scrolls the nearest scrollable ancestor of `from` that can still move, by `steps` wheel steps.
    void scrollBy(Element* from, float steps);

    std::string name_;
    Vector2i dimensions_;
    float dp_ratio_ = 1;
    bool media_dirty_ = true;
    bool layout_dirty_ = true;
    std::vector<std::unique_ptr<ElementDocument>> documents_;
    Element* focus_ = nullptr;
    Element* hover_ = nullptr;
    Element* pressed_ = nullptr;
    Vector2f mouse_;
    int dispatch_depth_ = 0;
    std::vector<ElementPtr> retired_;
    std::vector<std::unique_ptr<ElementDocument>> retired_documents_;
    ElementFormControl* keyboard_field_ = nullptr;
    std::function<void()> overlay_;
};

}  // namespace uidoc
