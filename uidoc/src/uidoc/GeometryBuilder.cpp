/*
 * Turns the laid-out element tree into compiled render geometry and draws it. Build walks the tree
 * and, for each element with dirty geometry, releases its old handles and compiles new meshes in
 * the element's own coordinates: background and border, an img picture, text fragments grouped by
 * atlas page, and a form field's text, selection and caret. Each handle is stored on the element
 * with its font page or texture and whether it draws inside the element's clip. Render walks the
 * tree again, translating by position less ancestor scroll, setting scissor clips and looking font
 * page textures up at draw time, so re-uploaded pages need no recompiling.
 */
#include "uidoc/GeometryBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "uidoc/CoreState.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/ElementText.h"
#include "uidoc/FontEngine.h"
#include "uidoc/LayoutEngine.h"
#include "uidoc/RenderInterface.h"
#include "uidoc/StringUtilities.h"

namespace uidoc {

namespace {

// Each corner gets 8 segments, so 9 points, and a contour has 36 points.
constexpr int kCornerSegments = 8;
constexpr float kCaretWidth = 1;
constexpr std::uint8_t kSelectionAlpha = 80;

// The outline of a rounded rectangle, clockwise from the top-left corner.
std::vector<Vector2f> contour(Vector2f p0, Vector2f p1, float radius) {
    // The radius is limited to half the shorter side: a 100 by 40 box with radius 30 gets 20.
    const float limit = std::min(p1.x - p0.x, p1.y - p0.y) / 2;
    radius = std::clamp(radius, 0.0f, std::max(0.0f, limit));
    const Vector2f centres[4] = {{p0.x + radius, p0.y + radius},
                                 {p1.x - radius, p0.y + radius},
                                 {p1.x - radius, p1.y - radius},
                                 {p0.x + radius, p1.y - radius}};
    std::vector<Vector2f> points;
    for (int corner = 0; corner < 4; ++corner) {
        // Corner k starts at pi + k times pi/2, so with y pointing down the top-left arc runs from
        // the left edge to the top edge and each next corner continues clockwise.
        const float start = std::numbers::pi_v<float> * (1.0f + 0.5f * static_cast<float>(corner));
        for (int step = 0; step <= kCornerSegments; ++step) {
            const float angle = start + std::numbers::pi_v<float> / 2 * static_cast<float>(step) / kCornerSegments;
            points.push_back(
                {centres[corner].x + radius * std::cos(angle), centres[corner].y + radius * std::sin(angle)});
        }
    }
    return points;
}

}  // namespace

ColourbPremultiplied GeometryBuilder::Premultiply(Colourb c) {
    // Scales each channel by alpha with rounding: 100 at alpha 80 gives (8000 + 127) / 255 = 31.
    const auto scale = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c.alpha + 127) / 255); };
    return {scale(c.red), scale(c.green), scale(c.blue), c.alpha};
}

float GeometryBuilder::Text(std::map<int, Mesh>& pages, FontFaceSize& font, std::string_view text, Vector2f pen,
                            Colourb colour) {
    const float scale = 1.0f / FontEngine::kPageSize;
    // Pen x and baseline are rounded to whole pixels once at the start; later glyphs advance by
    // fractional amounts from there.
    const float start = std::round(pen.x);
    float x = start;
    const float baseline = std::round(pen.y);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const Glyph& glyph = font.GetGlyph(StringUtilities::DecodeUTF8(text, i, length));
        i += length;
        // Glyphs with no atlas place still advance the pen.
        if (glyph.page >= 0) {
            const Vector2f p0{x + static_cast<float>(glyph.bearing.x), baseline - static_cast<float>(glyph.bearing.y)};
            const Vector2f p1{p0.x + static_cast<float>(glyph.size.x), p0.y + static_cast<float>(glyph.size.y)};
            const Vector2f uv0{static_cast<float>(glyph.atlas.x) * scale, static_cast<float>(glyph.atlas.y) * scale};
            const Vector2f uv1{static_cast<float>(glyph.atlas.x + glyph.size.x) * scale,
                               static_cast<float>(glyph.atlas.y + glyph.size.y) * scale};
            // One mesh per atlas page, so each compiled mesh binds a single texture.
            pages[glyph.page].Rectangle(p0, p1, colour, uv0, uv1);
        }
        x += glyph.advance;
    }
    // Returns the advance width measured from the rounded start.
    return x - start;
}

void GeometryBuilder::Mesh::Rectangle(Vector2f p0, Vector2f p1, Colourb colour, Vector2f uv0, Vector2f uv1) {
    const int base = static_cast<int>(vertices.size());
    const ColourbPremultiplied c = Premultiply(colour);
    vertices.push_back({p0, c, uv0});
    vertices.push_back({{p1.x, p0.y}, c, {uv1.x, uv0.y}});
    vertices.push_back({p1, c, uv1});
    vertices.push_back({{p0.x, p1.y}, c, {uv0.x, uv1.y}});
    // Two triangles, 0-1-2 and 0-2-3, cover the quad.
    for (const int i : {0, 1, 2, 0, 2, 3}) {
        indices.push_back(base + i);
    }
}

void GeometryBuilder::Mesh::RoundedRectangle(Vector2f p0, Vector2f p1, float radius, Colourb colour) {
    // A zero or negative radius falls back to a plain quad.
    if (radius <= 0) {
        Rectangle(p0, p1, colour);
        return;
    }
    const ColourbPremultiplied c = Premultiply(colour);
    const int centre = static_cast<int>(vertices.size());
    vertices.push_back({{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2}, c, {}});
    const std::vector<Vector2f> points = contour(p0, p1, radius);
    for (const Vector2f point : points) {
        vertices.push_back({point, c, {}});
    }
    const int count = static_cast<int>(points.size());
    // A triangle fan from the centre vertex; the modulo closes the last triangle back to the first
    // contour point.
    for (int i = 0; i < count; ++i) {
        indices.insert(indices.end(), {centre, centre + 1 + i, centre + 1 + (i + 1) % count});
    }
}

void GeometryBuilder::Mesh::RoundedFrame(Vector2f p0, Vector2f p1, float radius, float width, Colourb colour) {
    if (width <= 0) {
        return;
    }
    const ColourbPremultiplied c = Premultiply(colour);
    const std::vector<Vector2f> outer = contour(p0, p1, radius);
    // The inner contour shrinks by the width and its radius by the same amount, not below 0:
    // radius 6 and width 2 give 4. Both contours have the same point count, which the pairing
    // below relies on.
    const std::vector<Vector2f> inner =
        contour({p0.x + width, p0.y + width}, {p1.x - width, p1.y - width}, std::max(0.0f, radius - width));
    const int base = static_cast<int>(vertices.size());
    const int count = static_cast<int>(outer.size());
    // Vertices alternate outer, inner, so point i's outer is base + 2i and its inner base + 2i +
    // 1.
    for (int i = 0; i < count; ++i) {
        vertices.push_back({outer[static_cast<std::size_t>(i)], c, {}});
        vertices.push_back({inner[static_cast<std::size_t>(i)], c, {}});
    }
    for (int i = 0; i < count; ++i) {
        const int a = base + 2 * i;
        const int b = base + 2 * ((i + 1) % count);
        // Each contour step becomes two triangles spanning the band between the rings.
        indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
}

void GeometryBuilder::add(Element& element, RenderInterface& render, Mesh& mesh, int font_page, TextureHandle texture,
                          bool inside) {
    // Empty meshes are not compiled.
    if (mesh.Empty()) {
        return;
    }
    const CompiledGeometryHandle handle = render.CompileGeometry(mesh.vertices, mesh.indices);
    // A 0 handle means compilation failed; nothing is stored for it.
    if (handle != 0) {
        element.geometry_.push_back({handle, font_page, texture, inside});
    }
}

void GeometryBuilder::release(Element& element, RenderInterface& render) {
    for (const Element::Geometry& geometry : element.geometry_) {
        render.ReleaseGeometry(geometry.handle);
    }
    element.geometry_.clear();
}

void GeometryBuilder::Build(ElementDocument& document, RenderInterface& render) { build(document, render); }

void GeometryBuilder::build(Element& element, RenderInterface& render) {
    // An undisplayed element is skipped together with all its children.
    if (!element.box_.displayed && element.GetText() == nullptr) {
        return;
    }
    // Children are built before the dirty check, so a clean parent still rebuilds dirty
    // descendants; text children go to buildText.
    for (const auto& child : element.children_) {
        if (auto* text = dynamic_cast<ElementText*>(child.get())) {
            buildText(*text, render);
        } else {
            build(*child, render);
        }
    }
    if (!element.geometry_dirty_) {
        return;
    }
    // The flag is cleared and old handles released before the hidden check, so a hidden element
    // ends with no geometry.
    element.geometry_dirty_ = false;
    release(element, render);
    const ComputedStyle& style = element.style_;
    if (style.visibility == Visibility::Hidden) {
        return;
    }
    const Element::Box& box = element.box_;
    const Vector2f size = box.size;
    Mesh decoration;
    if (style.background_color.alpha > 0) {
        // Geometry spans (0, 0) to the element's outer size; Render adds the position.
        decoration.RoundedRectangle({0, 0}, size, style.border_radius, style.background_color);
    }
    const auto& widths = box.border;
    // A rounded frame is used only when all four widths and colours match and the radius is
    // positive; otherwise each side is a separate square-cornered rectangle.
    const bool uniform = std::all_of(widths.begin(), widths.end(), [&](float w) { return w == widths[0]; }) &&
                         std::all_of(style.border_color.begin(), style.border_color.end(),
                                     [&](Colourb c) { return c == style.border_color[0]; });
    if (uniform && style.border_radius > 0) {
        if (style.border_color[0].alpha > 0) {
            decoration.RoundedFrame({0, 0}, size, style.border_radius, widths[0], style.border_color[0]);
        }
    } else {
        const auto edge = [&](int side, Vector2f p0, Vector2f p1) {
            if (widths[side] > 0 && style.border_color[side].alpha > 0) {
                decoration.Rectangle(p0, p1, style.border_color[side]);
            }
        };
        // Top and bottom span the full width; left and right fill only the height between them, so
        // corners are not drawn twice.
        edge(kTop, {0, 0}, {size.x, widths[kTop]});
        edge(kBottom, {0, size.y - widths[kBottom]}, size);
        edge(kLeft, {0, widths[kTop]}, {widths[kLeft], size.y - widths[kBottom]});
        edge(kRight, {size.x - widths[kRight], widths[kTop]}, {size.x, size.y - widths[kBottom]});
    }
    add(element, render, decoration, -1, 0, false);
    if (element.GetTagName() == "img") {
        const std::string* source = element.GetAttribute("src");
        const ElementDocument* document = element.GetOwnerDocument();
        if (source != nullptr && document != nullptr) {
            // The picture fills the area inside border and padding with the whole image, UV 0 to
            // 1; no mesh is stored when loading yields no texture.
            const TextureHandle texture = Core().LoadImage(document->ResolvePath(*source)).texture;
            Mesh picture;
            const Vector2f p0{widths[kLeft] + box.padding[kLeft], widths[kTop] + box.padding[kTop]};
            const Vector2f p1{size.x - widths[kRight] - box.padding[kRight],
                              size.y - widths[kBottom] - box.padding[kBottom]};
            picture.Rectangle(p0, p1, {255, 255, 255, 255}, {0, 0}, {1, 1});
            if (texture != 0) {
                add(element, render, picture, -1, texture, false);
            }
        }
    }
    if (auto* field = dynamic_cast<ElementFormControl*>(&element)) {
        buildField(*field, render);
    }
}

void GeometryBuilder::buildText(ElementText& text, RenderInterface& render) {
    // buildText is reached only from build's child loop, so the parent is set.
    const Element* parent = text.GetParentNode();
    const Vector2f origin = parent->box_.position;
    // Fragments are compared relative to the parent's position, so moving the parent alone does
    // not recompile the text; Render adds the parent's position back.
    std::vector<ElementText::Fragment> relative = text.fragments_;
    for (auto& fragment : relative) {
        fragment.baseline = fragment.baseline - origin;
    }
    // Recompiles when marked dirty or when any fragment's range, baseline or width changed.
    if (!text.geometry_dirty_ && relative == text.compiled_) {
        return;
    }
    text.geometry_dirty_ = false;
    text.compiled_ = relative;
    release(text, render);
    FontFaceSize* font = LayoutEngine::FontOf(text.style_);
    // With no font or hidden text, the old geometry stays released and none is built.
    if (font == nullptr || text.style_.visibility == Visibility::Hidden) {
        return;
    }
    std::map<int, Mesh> pages;
    for (const auto& fragment : relative) {
        Text(pages, *font, std::string_view(text.text_).substr(fragment.begin, fragment.end - fragment.begin),
             fragment.baseline, text.style_.color);
    }
    for (auto& [page, mesh] : pages) {
        add(text, render, mesh, page, 0, false);
    }
}

void GeometryBuilder::buildField(ElementFormControl& field, RenderInterface& render) {
    FontFaceSize* font = LayoutEngine::FontOf(field.style_);
    if (font == nullptr) {
        return;
    }
    const Element::Box& box = field.box_;
    const ComputedStyle& style = field.style_;
    const Vector2f content{box.border[kLeft] + box.padding[kLeft], box.border[kTop] + box.padding[kTop]};
    const float line_height = style.LineHeight();
    // Centres the font's height in the line: line height 20, ascent 12 and descent 4 give 12 + (20
    // - 16) / 2 = 14 from the line top to the baseline.
    const float ascent = font->Ascent() + (line_height - font->Ascent() - font->Descent()) / 2;
    const std::string& value = field.value_;
    // The selection covers bytes [min, max) of caret and anchor, whichever comes first.
    const auto [selection_begin, selection_end] = std::minmax(field.caret_, field.anchor_);
    const bool focused = field.IsPseudoClassSet("focus");
    std::map<int, Mesh> pages;
    Mesh marks;
    const float scale = 1.0f / FontEngine::kPageSize;
    float top = content.y;
    std::size_t line_start = 0;
    while (true) {
        // Each pass handles one line ending at the next newline or the value's end; an empty value
        // gives one empty line that can still show the caret.
        const std::size_t line_end = std::min(value.find('\n', line_start), value.size());
        const float baseline = std::round(top + ascent);
        // The scroll is asked with the content-box width, on every line.
        float pen = content.x - field.horizontalScroll(box.size.x - box.border[kLeft] - box.border[kRight] -
                                                       box.padding[kLeft] - box.padding[kRight]);
        // Runs through line_end inclusive so the caret can sit after the last character; the
        // newline byte itself gets no glyph or highlight.
        for (std::size_t i = line_start; i <= line_end;) {
            if (focused && i == field.caret_) {
                // Drawn only while the field has the focus pseudo-class and i lands exactly on
                // caret_.
                marks.Rectangle({pen, top}, {pen + kCaretWidth, top + line_height}, style.color);
            }
            if (i == line_end) {
                break;
            }
            std::size_t length = 0;
            const Glyph& glyph = font->GetGlyph(StringUtilities::DecodeUTF8(value, i, length));
            // Each selected glyph gets a highlight as wide as its advance, at the unrounded pen.
            if (i >= selection_begin && i < selection_end) {
                Colourb highlight = style.color;
                highlight.alpha = kSelectionAlpha;
                marks.Rectangle({pen, top}, {pen + glyph.advance, top + line_height}, highlight);
            }
            if (glyph.page >= 0) {
                // Glyph quads start at the rounded pen, while the highlight and caret use the pen
                // as is.
                const Vector2f p0{std::round(pen) + static_cast<float>(glyph.bearing.x),
                                  baseline - static_cast<float>(glyph.bearing.y)};
                const Vector2f p1{p0.x + static_cast<float>(glyph.size.x), p0.y + static_cast<float>(glyph.size.y)};
                pages[glyph.page].Rectangle(
                    p0, p1, style.color,
                    {static_cast<float>(glyph.atlas.x) * scale, static_cast<float>(glyph.atlas.y) * scale},
                    {static_cast<float>(glyph.atlas.x + glyph.size.x) * scale,
                     static_cast<float>(glyph.atlas.y + glyph.size.y) * scale});
            }
            pen += glyph.advance;
            i += length;
        }
        // A newline at the very end still yields one more empty line, since line_end is then below
        // value.size().
        if (line_end >= value.size()) {
            break;
        }
        line_start = line_end + 1;
        top += line_height;
    }
    // Marks are added before the glyph meshes so selection and caret draw beneath the text; all
    // are inside geometry, drawn after the field's clip is set.
    add(field, render, marks, -1, 0, true);
    for (auto& [page, mesh] : pages) {
        add(field, render, mesh, page, 0, true);
    }
}

void GeometryBuilder::applyClip(RenderInterface& render, const std::optional<Rectanglei>& clip) {
    // Scissoring is switched on only when a clip exists, which also covers the unclipped case.
    render.EnableScissorRegion(clip.has_value());
    if (clip) {
        render.SetScissorRegion(*clip);
    }
}

void GeometryBuilder::Render(ElementDocument& document, RenderInterface& render) {
    // Starts unclipped at zero scroll.
    render.EnableScissorRegion(false);
    GeometryBuilder::render(document, render, 0, std::nullopt);
}

void GeometryBuilder::render(Element& element, RenderInterface& render, float scrolled,
                             std::optional<Rectanglei> clip) {
    // A skipped element hides its whole subtree.
    if (!element.box_.displayed || element.style_.display == Display::None) {
        return;
    }
    const FontEngine& fonts = *Core().fonts;
    // The summed scroll of all ancestors is taken off y; the element's own scroll_top_ moves only
    // its children.
    const Vector2f translation{element.box_.position.x, element.box_.position.y - scrolled};
    const auto draw = [&](const Element& owner, Vector2f at, bool inside) {
        for (const Element::Geometry& geometry : owner.geometry_) {
            if (geometry.inside == inside) {
                const TextureHandle texture =
                    geometry.font_page >= 0 ? fonts.PageTexture(geometry.font_page) : geometry.texture;
                render.RenderGeometry(geometry.handle, at, texture);
            }
        }
    };
    // Outside geometry (decoration and picture) draws under the ancestors' clip only, so an
    // element's own border is never cut by its own scissor.
    draw(element, translation, false);

    const Element::Box& box = element.box_;
    const bool clips =
        element.style_.overflow_y != Overflow::Visible || dynamic_cast<ElementFormControl*>(&element) != nullptr;
    std::optional<Rectanglei> inner = clip;
    if (clips) {
        // The clip is the area inside the borders, widened to whole pixels with floor and ceil.
        const Rectanglei own{{static_cast<int>(std::floor(translation.x + box.border[kLeft])),
                              static_cast<int>(std::floor(translation.y + box.border[kTop]))},
                             {static_cast<int>(std::ceil(translation.x + box.size.x - box.border[kRight])),
                              static_cast<int>(std::ceil(translation.y + box.size.y - box.border[kBottom]))}};
        // Intersects with the enclosing clip; p1 is kept at least p0, so disjoint rectangles give
        // a zero-size clip rather than an inverted one: own x 10..50 and clip x 60..100 give
        // 60..60.
        inner = clip ? Rectanglei{{std::max(own.p0.x, clip->p0.x), std::max(own.p0.y, clip->p0.y)},
                                  {std::max(std::max(own.p0.x, clip->p0.x), std::min(own.p1.x, clip->p1.x)),
                                   std::max(std::max(own.p0.y, clip->p0.y), std::min(own.p1.y, clip->p1.y))}}
                     : own;
        applyClip(render, inner);
    }
    draw(element, translation, true);
    // With ancestors scrolled 0 and this element's scroll_top_ 30, a child at y 100 draws at 70.
    const float child_scroll = scrolled + element.scroll_top_;
    for (const auto& child : element.children_) {
        if (child->GetText() != nullptr) {
            // Text children have no box of their own; their parent-relative geometry is drawn at
            // this element's position less the children's scroll.
            draw(*child, {box.position.x, box.position.y - child_scroll}, false);
        } else {
            GeometryBuilder::render(*child, render, child_scroll, inner);
        }
    }
    if (clips) {
        // Restores the enclosing clip, or turns scissoring off, before siblings draw.
        applyClip(render, clip);
    }
}

}  // namespace uidoc
