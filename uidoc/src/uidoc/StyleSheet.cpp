/*
 * Parses CSS-like text into rules and decides whether a rule applies to an element. Parse blanks
 * out comments and lets parseBlock walk top-level rules and @media blocks. addRules splits each
 * rule's body into declarations and its head into comma-separated selectors; each selector becomes
 * a separate Rule with its own order. After every Parse, all rules, including those of earlier
 * sheets, are stable-sorted by specificity then order, which is the order the cascade applies
 * them. Matches tests a parsed selector against an element and its ancestors.
 */
#include "uidoc/StyleSheet.h"

#include <algorithm>
#include <cctype>

#include "keplin/log.h"
#include "keplin/text.h"
#include "uidoc/Element.h"

namespace uidoc {

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

using keplin::text::trim;

// Gives the one-based line of an offset; an offset past the end counts the whole text.
int lineOf(std::string_view whole, std::size_t offset) {
    return 1 + static_cast<int>(std::count(whole.begin(), whole.begin() + std::min(offset, whole.size()), '\n'));
}

// Blanks out comments so that offsets (and so line numbers) stay true.
std::string withoutComments(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '/' && out[i + 1] == '*') {
            const std::size_t end = out.find("*/", i + 2);
            // An unclosed comment blanks everything to the end of the text.
            const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (std::size_t j = i; j < stop; ++j) {
                if (out[j] != '\n') {
                    out[j] = ' ';
                }
            }
            i = stop - 1;
        }
    }
    return out;
}

// A compound is an optional '*' or tag name followed by #id, .class and :pseudo parts in any
// order. "div.a:hover" gives tag div, class a and pseudo-class hover. A later #id replaces an
// earlier one.
bool parseCompound(std::string_view text, StyleSheet::Compound& out) {
    std::size_t i = 0;
    auto name = [&] {
        const std::size_t start = i;
        while (i < text.size() && isNameChar(text[i])) {
            ++i;
        }
        return std::string(text.substr(start, i - start));
    };
    if (i < text.size() && text[i] == '*') {
        ++i;
    } else if (i < text.size() && isNameChar(text[i])) {
        out.tag = name();
    }
    while (i < text.size()) {
        const char kind = text[i++];
        std::string part = name();
        // A marker with no name after it ("div.") or an unknown marker such as '[' rejects the
        // whole compound.
        if (part.empty()) {
            return false;
        }
        switch (kind) {
            case '#':
                out.id = std::move(part);
                break;
            case '.':
                out.classes.push_back(std::move(part));
                break;
            case ':':
                out.pseudo_classes.push_back(std::move(part));
                break;
            default:
                return false;
        }
    }
    return true;
}

bool parseSelector(std::string_view text, StyleSheet::Rule& rule) {
    for (const std::string_view word : keplin::text::words(text)) {
        StyleSheet::Compound compound;
        if (!parseCompound(word, compound)) {
            return false;
        }
        // Each id counts 10000, each class or pseudo-class 100 and each tag 1, summed over all
        // compounds. "div .a #b" scores 1 + 100 + 10000 = 10101.
        rule.specificity += (compound.id.empty() ? 0 : 10000) +
                            100 * static_cast<int>(compound.classes.size() + compound.pseudo_classes.size()) +
                            (compound.tag.empty() ? 0 : 1);
        rule.selector.push_back(std::move(compound));
    }
    // Whitespace-only text yields no compounds and so is rejected.
    return !rule.selector.empty();
}

bool compoundMatches(const StyleSheet::Compound& compound, const Element& element) {
    // An empty field matches any element, so "*" or a compound of only classes checks just what it
    // names.
    if (!compound.tag.empty() && compound.tag != element.GetTagName()) {
        return false;
    }
    if (!compound.id.empty() && compound.id != element.GetId()) {
        return false;
    }
    for (const auto& name : compound.classes) {
        if (!element.IsClassSet(name)) {
            return false;
        }
    }
    for (const auto& name : compound.pseudo_classes) {
        if (!element.IsPseudoClassSet(name)) {
            return false;
        }
    }
    return true;
}

// Reads each "(name: length)" group and accepts only max-width and max-height; text outside the
// parentheses is ignored. "(max-width: 600px)" sets max_width. A condition with no group at all is
// rejected.
bool parseMedia(std::string_view condition, StyleSheet::MediaQuery& media) {
    std::size_t i = 0;
    bool any = false;
    while ((i = condition.find('(', i)) != std::string_view::npos) {
        const std::size_t close = condition.find(')', i);
        const std::size_t colon = condition.find(':', i);
        // A ':' after the ')' means the group has no colon of its own.
        if (close == std::string_view::npos || colon == std::string_view::npos || colon > close) {
            return false;
        }
        const std::string_view name = trim(condition.substr(i + 1, colon - i - 1));
        Length value;
        if (!ParseLength(condition.substr(colon + 1, close - colon - 1), value)) {
            return false;
        }
        if (name == "max-width") {
            media.max_width = value;
        } else if (name == "max-height") {
            media.max_height = value;
        } else {
            return false;
        }
        any = true;
        i = close + 1;
    }
    return any;
}

}  // namespace

bool StyleSheet::MediaQuery::Matches(Vector2i dimensions, float dp_ratio) const {
    const auto within = [&](Length limit, int size) {
        // An unset (None) limit always passes. Otherwise the viewport size must not exceed the
        // limit, computed at a base font size of 16.
        return limit.IsNone() || static_cast<float>(size) <= ComputeLength(limit, 16, dp_ratio).Resolve(0);
    };
    return within(max_width, dimensions.x) && within(max_height, dimensions.y);
}

void StyleSheet::Parse(std::string_view original, const std::string& source) {
    // Comments are replaced by spaces rather than removed, so lineOf on the stripped text still
    // finds the right lines.
    const std::string text = withoutComments(original);
    std::size_t i = 0;
    parseBlock(text, i, source, text, nullptr);
    // Orders come from next_order_ across every Parse call on this sheet, so a later sheet's rule
    // beats an earlier one of equal specificity.
    std::stable_sort(rules_.begin(), rules_.end(), [](const Rule& a, const Rule& b) {
        return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
    });
}

// Reads rules until the text ends or a '}' closes the enclosing @media block, and leaves i just
// past what was read. media is non-null inside an @media block and is copied into every rule made
// there.
void StyleSheet::parseBlock(std::string_view text, std::size_t& i, const std::string& source, std::string_view whole,
                            const MediaQuery* media) {
    while (i < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\r\n", i);
        if (start == std::string_view::npos) {
            i = text.size();
            return;
        }
        // A stray '}' at the top level is consumed the same way, and parsing carries on after it.
        if (text[start] == '}') {
            i = start + 1;
            return;
        }
        const std::size_t open = text.find('{', start);
        // Without a '{', nothing after start can be a rule, so the rest of the text is dropped.
        if (open == std::string_view::npos) {
            keplin::warn("uidoc", "{}:{}: a rule without a body is skipped", source, lineOf(whole, start));
            i = text.size();
            return;
        }
        const std::string_view head = trim(text.substr(start, open - start));
        if (head.starts_with("@media")) {
            MediaQuery query;
            const bool valid = parseMedia(head.substr(6), query);
            if (!valid) {
                keplin::warn("uidoc", "{}:{}: media condition \"{}\" is not understood; its block is skipped", source,
                             lineOf(whole, start), head.substr(6));
            }
            i = open + 1;
            // A block with an invalid condition is still parsed, into a throwaway sheet, so its
            // braces are consumed and its rules are discarded rather than applied unconditionally.
            StyleSheet skipped;
            (valid ? *this : skipped).parseBlock(text, i, source, whole, &query);
            continue;
        }
        const std::size_t close = text.find('}', open);
        // A body missing its '}' runs to the end of the text; i then passes the end and the loop
        // stops.
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        addRules(head, text.substr(open + 1, end - open - 1), open + 1, source, whole, media);
        i = end + 1;
    }
}

// body_offset is the body's position in whole and is used only to report line numbers.
void StyleSheet::addRules(std::string_view selectors, std::string_view body, std::size_t body_offset,
                          const std::string& source, std::string_view whole, const MediaQuery* media) {
    Rule rule;
    if (media != nullptr) {
        rule.in_media = true;
        rule.media = *media;
    }
    std::size_t at = 0;
    while (at < body.size()) {
        // A last declaration without ';' runs to the end of the body. Empty pieces, such as those
        // from ";;", are ignored.
        const std::size_t semicolon = std::min(body.find(';', at), body.size());
        const std::string_view declaration = trim(body.substr(at, semicolon - at));
        if (!declaration.empty()) {
            const std::size_t colon = declaration.find(':');
            // This message is reported as is only when there is no colon; otherwise
            // ParseDeclaration receives it to fill in.
            std::string error = "a declaration needs a colon";
            if (colon == std::string_view::npos ||
                !ParseDeclaration(declaration.substr(0, colon), declaration.substr(colon + 1), rule.declarations,
                                  error)) {
                keplin::warn("uidoc", "{}:{}: declaration skipped: {}", source,
                             lineOf(whole, body_offset + body.find_first_not_of(" \t\r\n", at)), error);
            }
        }
        at = semicolon + 1;
    }
    std::size_t from = 0;
    // Using "<=" makes a trailing comma produce an empty selector, which is warned about and
    // skipped. "a, b" gives two rules, each with its own copy of the declarations.
    while (from <= selectors.size()) {
        const std::size_t comma = std::min(selectors.find(',', from), selectors.size());
        Rule one = rule;
        // Every selector takes an order number even when it is rejected, so orders keep increasing
        // but may have gaps.
        one.order = next_order_++;
        if (parseSelector(trim(selectors.substr(from, comma - from)), one)) {
            rules_.push_back(std::move(one));
        } else {
            keplin::warn("uidoc", "{}:{}: selector \"{}\" is not understood; its rule is skipped", source,
                         lineOf(whole, body_offset), trim(selectors.substr(from, comma - from)));
        }
        from = comma + 1;
    }
}

bool StyleSheet::Matches(const Rule& rule, const Element& element) {
    // The subject compound is the last one, and parseSelector guarantees there is at least one.
    auto compound = rule.selector.rbegin();
    if (!compoundMatches(*compound, element)) {
        return false;
    }
    const Element* ancestor = element.GetParentNode();
    // Each earlier compound must match some ancestor above the one matched by the previous
    // compound, nearest first. "ul .item span" needs the span to have a .item ancestor, which in
    // turn has a ul ancestor.
    for (++compound; compound != rule.selector.rend(); ++compound) {
        while (ancestor != nullptr && !compoundMatches(*compound, *ancestor)) {
            ancestor = ancestor->GetParentNode();
        }
        if (ancestor == nullptr) {
            return false;
        }
        // Moves above the match so that two compounds cannot use the same ancestor.
        ancestor = ancestor->GetParentNode();
    }
    return true;
}

}  // namespace uidoc
