/*
 * Draws an inspector overlay on one context: attach installs a render callback on the chosen
 * context and removes it from the previous one, and on each frame that callback outlines the
 * hovered element and labels it while the inspector is visible. Initialise must come first;
 * SetContext and SetVisible then change the shared CoreState fields. Every mesh is compiled, drawn
 * and released within the same frame.
 */
#include "uidoc/Debugger.h"

#include <map>
#include <string>

#include "uidoc/Context.h"
#include "uidoc/CoreState.h"
#include "uidoc/FontEngine.h"
#include "uidoc/GeometryBuilder.h"
#include "uidoc/RenderInterface.h"

namespace uidoc::Debugger {

namespace {

constexpr Colourb kOutline{255, 0, 255, 255};
constexpr Colourb kLabelBackground{0, 0, 0, 200};
constexpr Colourb kLabelText{255, 255, 255, 255};
constexpr float kLabelSize = 12;
constexpr float kLabelPadding = 2;

// The label of an element: tag, then #id when it has one.
std::string labelOf(const Element& element) {
    return element.GetId().empty() ? element.GetTagName() : element.GetTagName() + "#" + element.GetId();
}

// Compiles, renders at the origin and releases at once, so no handle outlives the call; empty
// meshes are skipped.
void draw(RenderInterface& render, GeometryBuilder::Mesh& mesh, TextureHandle texture) {
    if (mesh.Empty()) {
        return;
    }
    const CompiledGeometryHandle handle = render.CompileGeometry(mesh.vertices, mesh.indices);
    render.RenderGeometry(handle, {0, 0}, texture);
    render.ReleaseGeometry(handle);
}

void drawOutline(Context& context) {
    CoreState& core = Core();
    const Element* element = context.GetHoverElement();
    if (core.render == nullptr || element == nullptr || !core.fonts) {
        return;
    }
    RenderInterface& render = *core.render;
    // Scissoring is turned off so a clip region left by earlier drawing does not cut the outline
    // or label.
    render.EnableScissorRegion(false);
    const Rectanglef box = element->GetBorderBox();
    GeometryBuilder::Mesh outline;
    // Four one-pixel strips along the top, bottom, left and right edges, all inside the border
    // box.
    outline.Rectangle(box.p0, {box.Right(), box.Top() + 1}, kOutline);
    outline.Rectangle({box.Left(), box.Bottom() - 1}, box.p1, kOutline);
    outline.Rectangle(box.p0, {box.Left() + 1, box.Bottom()}, kOutline);
    outline.Rectangle({box.Right() - 1, box.Top()}, box.p1, kOutline);
    draw(render, outline, 0);

    FontFaceSize* font = core.fonts->Find("", static_cast<int>(400), kLabelSize);
    if (font == nullptr) {
        return;
    }
    const std::string label = labelOf(*element);
    const float height = font->Ascent() + font->Descent() + 2 * kLabelPadding;
    // The label goes above the box when there is room, otherwise below it; with ascent 10 and
    // descent 3 the label is 17 pixels high, so a box whose top is 12 gets its label under its
    // bottom edge.
    const float top = box.Top() >= height ? box.Top() - height : box.Bottom();
    std::map<int, GeometryBuilder::Mesh> pages;
    const float width = GeometryBuilder::Text(
        pages, *font, label, {box.Left() + kLabelPadding, top + kLabelPadding + font->Ascent()}, kLabelText);
    GeometryBuilder::Mesh background;
    // The background is sized from the text width measured above, so it is built after the text
    // but drawn before it.
    background.Rectangle({box.Left(), top}, {box.Left() + width + 2 * kLabelPadding, top + height}, kLabelBackground);
    draw(render, background, 0);
    for (auto& [page, mesh] : pages) {
        draw(render, mesh, core.fonts->PageTexture(page));
    }
}

void attach(Context* context) {
    CoreState& core = Core();
    if (core.debugger_context != nullptr) {
        core.debugger_context->SetRenderOverlay(nullptr);
    }
    core.debugger_context = context;
    if (context != nullptr) {
        context->SetRenderOverlay([context] {
            if (Core().debugger_visible) {
                drawOutline(*context);
            }
        });
    }
}

}  // namespace

bool Initialise(Context* context) {
    CoreState& core = Core();
    if (context == nullptr || core.debugger_initialised) {
        return false;
    }
    core.debugger_initialised = true;
    core.debugger_visible = false;
    attach(context);
    return true;
}

bool SetContext(Context* context) {
    if (!Core().debugger_initialised) {
        return false;
    }
    attach(context);
    return true;
}

void SetVisible(bool visibility) { Core().debugger_visible = visibility; }

bool IsVisible() { return Core().debugger_visible; }

}  // namespace uidoc::Debugger
