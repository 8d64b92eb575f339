/*
 * Implements a document root: Show and Hide toggle visibility, set modality and adjust the
 * context's focus, and ResolvePath maps relative addresses onto the directory of the document's
 * source.
 */
#include "uidoc/ElementDocument.h"

#include <algorithm>

#include "uidoc/Context.h"
#include "uidoc/MarkupParser.h"

namespace uidoc {

ElementDocument::ElementDocument(Context* context, std::string source_url)
    : Element("body"), context_(context), source_url_(std::move(source_url)) {}

void ElementDocument::Show(ModalFlag modal, FocusFlag focus, ScrollFlag) {
    shown_ = true;
    if (modal != ModalFlag::Keep) {
        modal_ = modal == ModalFlag::Modal;
    }
    auto& documents = context_->documents_;
    const auto self = std::find_if(documents.begin(), documents.end(), [&](const auto& d) { return d.get() == this; });
    if (self != documents.end()) {
        // Moves this document to the end of the context's document list, keeping the others in
        // order.
        std::rotate(self, self + 1, documents.end());
    }
    Element* focused = context_->GetFocusElement();
    const bool focus_inside = focused != nullptr && focused->GetOwnerDocument() == this;
    // Document always clears the focus; Keep and Auto clear it only when it lies outside this
    // document; None leaves it.
    if (focus == FocusFlag::Document || (focus != FocusFlag::None && !focus_inside)) {
        context_->focusElement(nullptr);
    }
    DirtyLayout();
}

void ElementDocument::Hide() {
    shown_ = false;
    Element* focused = context_->GetFocusElement();
    if (focused != nullptr && focused->GetOwnerDocument() == this) {
        context_->focusElement(nullptr);
    }
    DirtyLayout();
}

void ElementDocument::Close() { context_->closeDocument(this); }

ElementPtr ElementDocument::CreateElement(const std::string& tag) { return MarkupParser::CreateElement(tag); }

std::string ElementDocument::ResolvePath(const std::string& path) const {
    // Empty, rooted and scheme-qualified paths pass through; "img/a.png" from "ui/main.rml"
    // becomes "ui/img/a.png", and a source without a slash leaves the path unchanged.
    if (path.empty() || path.front() == '/' || path.find("://") != std::string::npos) {
        return path;
    }
    const std::size_t slash = source_url_.find_last_of("/\\");
    return slash == std::string::npos ? path : source_url_.substr(0, slash + 1) + path;
}

}  // namespace uidoc
