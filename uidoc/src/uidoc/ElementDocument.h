#pragma once

#include <string>

#include "uidoc/Element.h"
#include "uidoc/StyleSheet.h"

namespace uidoc {

enum class ModalFlag {
    None,   // not modal
    Modal,  // keeps input to itself
    Keep,   // as it was
};

enum class FocusFlag {
    None,      // focus unchanged
    Document,  // the document takes the focus
    Keep,      // as Document, keeping a focused element inside it
    Auto,      // as Keep
};

enum class ScrollFlag {
    None,
    Auto,
};

// The root of one loaded document: the body element with its title, style
// sheet and source address, shown or hidden in its context.
class ElementDocument : public Element {
public:
    ElementDocument(Context* context, std::string source_url);

    Context* GetContext() const { return context_; }
    const std::string& GetSourceURL() const { return source_url_; }
    const std::string& GetTitle() const { return title_; }

    void Show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto,
              ScrollFlag scroll = ScrollFlag::Auto);
    void Hide();
    // Unloads the document from its context (after any event in flight).
    void Close();
    bool IsVisible() const { return shown_; }
    bool IsModal() const { return modal_ && shown_; }

    // A new element for this document, to be added with AppendChild.
    ElementPtr CreateElement(const std::string& tag);

    // A relative path made relative to the source address's directory.
    std::string ResolvePath(const std::string& path) const;

private:
    friend class Context;
    friend class MarkupParser;
    friend class StyleEngine;

    Context* context_;
    std::string source_url_;
    std::string title_;
    StyleSheet sheet_;
    bool shown_ = false;
    bool modal_ = false;
};

}  // namespace uidoc
