#pragma once

#include <memory>
#include <string>

#include "uidoc/Types.h"

namespace uidoc {

class Context;
class ElementDocument;

// Markup to elements, over pugixml: rml, head (title, style, link) and
// body for documents; any tags for fragments. Numeric and the five named
// entities are decoded; nesting deeper than kMaxDepth is refused.
class MarkupParser {
public:
    static constexpr int kMaxDepth = 256;

    // Null when the markup does not parse (url, line and column logged).
    static std::unique_ptr<ElementDocument> ParseDocument(Context* context, const std::string& rml,
                                                          const std::string& source_url);
    // Appends the fragment's nodes to parent; false (logged) when it does not parse.
    static bool ParseFragment(Element& parent, const std::string& rml);
    static ElementPtr CreateElement(const std::string& tag);
};

}  // namespace uidoc
