#pragma once

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "uidoc/Types.h"

namespace uidoc {

class Element;
class ElementDocument;
class ElementFormControl;
class ElementText;
class FontFaceSize;
class RenderInterface;

// Turns laid-out boxes into compiled geometry (backgrounds, borders with
// rounded corners as fans, images, text, the caret) once per change, and
// draws it translated, with overflow and fields clipped by scissor regions.
class GeometryBuilder {
public:
    static void Build(ElementDocument& document, RenderInterface& render);
    static void Render(ElementDocument& document, RenderInterface& render);

    // Quads and fans in premultiplied colour, shared with the inspector.
    struct Mesh {
        std::vector<Vertex> vertices;
        std::vector<int> indices;
        void Rectangle(Vector2f p0, Vector2f p1, Colourb colour, Vector2f uv0 = {}, Vector2f uv1 = {});
        void RoundedRectangle(Vector2f p0, Vector2f p1, float radius, Colourb colour);
        void RoundedFrame(Vector2f p0, Vector2f p1, float radius, float width, Colourb colour);
        bool Empty() const { return indices.empty(); }
    };

    static ColourbPremultiplied Premultiply(Colourb colour);
    // Glyph quads of a run of text from the pen on the baseline, one mesh
    // per atlas page; gives the pen's advance.
    static float Text(std::map<int, Mesh>& pages, FontFaceSize& font, std::string_view text, Vector2f pen,
                      Colourb colour);

private:
    static void build(Element& element, RenderInterface& render);
    static void buildText(ElementText& text, RenderInterface& render);
    static void buildField(ElementFormControl& field, RenderInterface& render);
    static void add(Element& element, RenderInterface& render, Mesh& mesh, int font_page, TextureHandle texture,
                    bool inside);
    static void release(Element& element, RenderInterface& render);
    static void render(Element& element, RenderInterface& render, float scrolled, std::optional<Rectanglei> clip);
    static void applyClip(RenderInterface& render, const std::optional<Rectanglei>& clip);
};

}  // namespace uidoc
