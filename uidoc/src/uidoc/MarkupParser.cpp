/*
 * Turns markup text into a tree of uidoc elements, using pugixml to parse and then walking its
 * node tree. parse() loads the text and refuses input that fails to parse or nests too deep,
 * logging the source with a line and column. build() then copies each pugixml element, attribute
 * and text run into Element objects, recursing depth-first. ParseDocument reads the <rml> root:
 * head entries go into the document's title and style sheet, and the body's attributes and
 * children go onto the document itself. ParseFragment reuses the same parse and build steps to
 * append loose markup to an existing element.
 */
#include "uidoc/MarkupParser.h"

#include <algorithm>
#include <pugixml.hpp>

#include "keplin/log.h"
#include "uidoc/CoreState.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/ElementText.h"

namespace uidoc {

namespace {

// parse_ws_pcdata keeps whitespace-only text runs as text nodes, so the spaces between inline tags
// survive as ElementText children.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

struct Position {
    int line = 1;
    int column = 1;
};

Position positionOf(const std::string& text, std::ptrdiff_t offset) {
    Position at;
    for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i) {
        if (text[static_cast<std::size_t>(i)] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

// Counts levels from this node down to its deepest descendant. Text nodes are children too, so
// each one adds a level.
int depthOf(const pugi::xml_node& node) {
    int deepest = 0;
    for (const pugi::xml_node& child : node.children()) {
        deepest = std::max(deepest, depthOf(child));
    }
    return deepest + 1;
}

bool parse(pugi::xml_document& xml, const std::string& text, const std::string& source) {
    const pugi::xml_parse_result result = xml.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        const Position at = positionOf(text, result.offset);
        keplin::error("uidoc", "{}:{}:{}: markup error: {}", source, at.line, at.column, result.description());
        return false;
    }
    // The xml_document node counts as one level above the outermost element, hence the + 1. The
    // check runs only after pugixml has built the whole tree.
    if (depthOf(xml) > MarkupParser::kMaxDepth + 1) {
        keplin::error("uidoc", "{}: elements nest deeper than {}; refused", source, MarkupParser::kMaxDepth);
        return false;
    }
    return true;
}

// Joins only the node's direct text and CDATA children, in order. Text inside nested elements is
// left out.
std::string textOf(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

// Comments, processing instructions and any other non-element nodes are skipped. Each child
// element is fully built, subtree included, before it is appended to parent.
void build(Element& parent, const pugi::xml_node& node) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            parent.AppendChild(std::make_unique<ElementText>(child.value()));
            continue;
        }
        if (child.type() != pugi::node_element) {
            continue;
        }
        ElementPtr element = MarkupParser::CreateElement(child.name());
        for (const pugi::xml_attribute& attribute : child.attributes()) {
            element->SetAttribute(attribute.name(), attribute.value());
        }
        // A textarea's text becomes its value and not child nodes. Its markup is never built, so
        // tags inside it add nothing to the tree.
        if (auto* field = dynamic_cast<ElementFormControl*>(element.get());
            field != nullptr && field->GetTagName() == "textarea") {
            field->SetValue(textOf(child));
        } else {
            build(*element, child);
        }
        parent.AppendChild(std::move(element));
    }
}

}  // namespace

// Only "input" and "textarea" get the form-control type. Every other tag, known or not, becomes a
// plain Element.
ElementPtr MarkupParser::CreateElement(const std::string& tag) {
    if (tag == "input" || tag == "textarea") {
        return std::make_unique<ElementFormControl>(tag);
    }
    return std::make_unique<Element>(tag);
}

// Returns null if parsing fails or if there is no <rml> root, logging either case.
std::unique_ptr<ElementDocument> MarkupParser::ParseDocument(Context* context, const std::string& rml,
                                                             const std::string& source_url) {
    pugi::xml_document xml;
    if (!parse(xml, rml, source_url)) {
        return nullptr;
    }
    const pugi::xml_node root = xml.child("rml");
    if (!root) {
        keplin::error("uidoc", "{}: a document needs an <rml> root element", source_url);
        return nullptr;
    }
    auto document = std::make_unique<ElementDocument>(context, source_url);
    // Head entries are handled in document order, so style blocks and linked sheets are parsed
    // into the one sheet in the order they are written. A link without an href is ignored. A sheet
    // that cannot be read is logged, and the document is still built.
    for (const pugi::xml_node& item : root.child("head").children()) {
        const std::string name = item.name();
        if (name == "title") {
            document->title_ = textOf(item);
        } else if (name == "style") {
            document->sheet_.Parse(textOf(item), source_url);
        } else if (name == "link" && item.attribute("href")) {
            const std::string path = document->ResolvePath(item.attribute("href").value());
            std::string sheet;
            if (Core().Files().LoadFile(path, sheet)) {
                document->sheet_.Parse(sheet, path);
            } else {
                keplin::error("uidoc", "{}: linked style sheet {} could not be read", source_url, path);
            }
        }
    }
    // A missing body yields an empty node, which has no attributes and no children. The document
    // is then returned empty, not refused.
    const pugi::xml_node body = root.child("body");
    for (const pugi::xml_attribute& attribute : body.attributes()) {
        document->SetAttribute(attribute.name(), attribute.value());
    }
    build(*document, body);
    return document;
}

bool MarkupParser::ParseFragment(Element& parent, const std::string& rml) {
    pugi::xml_document xml;
    // The wrapper turns a run of sibling nodes or bare text into a single rooted document. It also
    // adds one level toward the nesting limit.
    const std::string wrapped = "<fragment>" + rml + "</fragment>";
    if (!parse(xml, wrapped, "inner markup of <" + parent.GetTagName() + ">")) {
        return false;
    }
    // first_child() is the wrapper element, so only its contents are appended to parent.
    build(parent, xml.first_child());
    return true;
}

}  // namespace uidoc
