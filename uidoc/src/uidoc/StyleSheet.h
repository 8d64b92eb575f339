#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "uidoc/Properties.h"

namespace uidoc {

class Element;

// The rules of one or more style sheets, in the order they were read.
// Selectors: type, #id, .class and :pseudo-class compounds joined by the
// descendant combinator, grouped with commas; blocks inside @media with
// max-width and max-height conditions.
class StyleSheet {
public:
    struct Compound {
        std::string tag;
        std::string id;
        std::vector<std::string> classes;
        std::vector<std::string> pseudo_classes;
    };

    struct MediaQuery {
        Length max_width{0, Unit::None};
        Length max_height{0, Unit::None};
        bool Matches(Vector2i dimensions, float dp_ratio) const;
    };

    struct Rule {
        std::vector<Compound> selector;  // the subject last
        int specificity = 0;
        int order = 0;
        bool in_media = false;
        MediaQuery media;
        std::vector<Declaration> declarations;
    };

    // Parses one sheet and appends its rules; a bad declaration or selector
    // is skipped and logged with the source name and line.
    void Parse(std::string_view text, const std::string& source);

    const std::vector<Rule>& Rules() const { return rules_; }

    static bool Matches(const Rule& rule, const Element& element);

private:
    void parseBlock(std::string_view text, std::size_t& i, const std::string& source, std::string_view whole,
                    const MediaQuery* media);
    void addRules(std::string_view selectors, std::string_view body, std::size_t body_offset, const std::string& source,
                  std::string_view whole, const MediaQuery* media);

    std::vector<Rule> rules_;
    int next_order_ = 0;
};

}  // namespace uidoc
