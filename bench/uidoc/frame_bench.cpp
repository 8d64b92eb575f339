// Update and Render of a 200-element document, unchanged and with one
// readout rewritten every frame, through a render interface that keeps the
// geometry but draws nothing; and the heap the layer holds for it.
#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/Element.h"
#include "uidoc/ElementDocument.h"
#include "uidoc/RenderInterface.h"

namespace {

// Forty rows of five elements make 200, and the body and the list div bring the total to 202.
constexpr int kRows = 40;  // five elements a row, then the body and the list
constexpr int kFrames = 2000;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The renderer keeps a copy of every compiled mesh until it is released, so the heap figure
// includes the geometry. Drawing only counts meshes that are still alive, and texture handles are
// just counters with no pixel data.
class KeepingRenderer : public uidoc::RenderInterface {
public:
    uidoc::CompiledGeometryHandle CompileGeometry(uidoc::Span<const uidoc::Vertex> vertices,
                                                  uidoc::Span<const int> indices) override {
        geometry_[next_] = {std::vector<uidoc::Vertex>(vertices.begin(), vertices.end()),
                            std::vector<int>(indices.begin(), indices.end())};
        // Handles start at 1 and go up, so 0 is never handed out for geometry.
        return next_++;
    }
    void RenderGeometry(uidoc::CompiledGeometryHandle handle, uidoc::Vector2f, uidoc::TextureHandle) override {
        // count returns 0 or 1, so `draws` only grows for a handle that has been compiled and not
        // yet released.
        draws += geometry_.count(handle);
    }
    void ReleaseGeometry(uidoc::CompiledGeometryHandle handle) override { geometry_.erase(handle); }
    // Every file texture comes back with zero size and handle 0.
    uidoc::TextureHandle LoadTexture(uidoc::Vector2i& dimensions, const std::string&) override {
        dimensions = {};
        return 0;
    }
    uidoc::TextureHandle GenerateTexture(uidoc::Span<const uidoc::byte>, uidoc::Vector2i) override {
        return next_texture_++;
    }
    void ReleaseTexture(uidoc::TextureHandle) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(uidoc::Rectanglei) override {}

    std::size_t draws = 0;

private:
    struct Geometry {
        std::vector<uidoc::Vertex> vertices;
        std::vector<int> indices;
    };
    std::map<uidoc::CompiledGeometryHandle, Geometry> geometry_;
    uidoc::CompiledGeometryHandle next_ = 1;
    uidoc::TextureHandle next_texture_ = 1;
};

// Each value span gets id "v<i>" and the text i*7. For example, row 3 has id "v3" and shows "21".
std::string documentText() {
    std::string body;
    for (int i = 0; i < kRows; ++i) {
        body += fmt::format(
            "<div class=\"row\"><span class=\"key\">Setting {}</span><span class=\"value\" id=\"v{}\">{}</span>"
            "<button><span>Change</span></button></div>",
            i, i, i * 7);
    }
    return "<rml><head><style>"
           "body { font-family: DejaVu Sans; font-size: 16dp; color: #e8ecf4; background-color: #0b0e14; width: 100%; }"
           " #list { display: block; height: 100%; overflow-y: auto; padding: 8dp; }"
           " .row { display: flex; flex-direction: row; align-items: center; justify-content: space-between;"
           " min-height: 30dp; border: 1dp #232b3e; border-radius: 4dp; }"
           " .row:hover { background-color: #141926; } .value { color: #8b93a7; }"
           " button { display: inline-block; padding: 4dp 12dp; background-color: #33353f; }"
           "</style></head><body><div id=\"list\">" +
           body + "</div></body></rml>";
}

// Heap in use, including the large blocks malloc maps on their own.
std::size_t heapInUse() {
    // In glibc's mallinfo2, uordblks is the bytes in use in the arenas and hblkhd is the bytes in
    // separately mapped blocks.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

template <typename Step>
double microsecondsPerFrame(uidoc::Context& context, Step step) {
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        step(frame);
        context.Update();
        context.Render();
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / kFrames;
}

}  // namespace

int main() {
    KeepingRenderer renderer;
    // The baseline is taken before Initialise, so heap_held covers setup, the font, the context,
    // the document and the first frame's copied geometry.
    const std::size_t heap_before = heapInUse();
    uidoc::SetRenderInterface(&renderer);
    uidoc::Initialise();
    if (!uidoc::LoadFontFace(kFont)) {
        fmt::print("uidoc_frame_bench: no font at {}\n", kFont);
        return 1;
    }
    uidoc::Context* context = uidoc::CreateContext("bench", {1280, 720});
    uidoc::ElementDocument* document = context->LoadDocumentFromMemory(documentText(), "bench.rml");
    document->Show();
    // One Update and Render happen before the heap is read again, so layout and geometry already
    // exist.
    context->Update();
    context->Render();
    const std::size_t heap_held = heapInUse() - heap_before;

    int elements = 0;
    // A depth-first walk with an explicit stack counts the document and each element under it, and
    // skips nodes that carry text.
    std::vector<uidoc::Element*> pending{document};
    while (!pending.empty()) {
        uidoc::Element* element = pending.back();
        pending.pop_back();
        elements += element->GetText() == nullptr ? 1 : 0;
        for (int i = 0; i < element->GetNumChildren(); ++i) {
            pending.push_back(element->GetChild(i));
        }
    }

    const double unchanged = microsecondsPerFrame(*context, [](int) {});
    uidoc::Element* readout = document->GetElementById("v3");
    const double changed =
        microsecondsPerFrame(*context, [&](int frame) { readout->SetInnerRML(std::to_string(frame % 1000)); });

    fmt::print("uidoc_frame_bench: {} elements, {} frames each\n", elements, kFrames);
    fmt::print("  Update+Render, unchanged:        {:8.1f} us/frame\n", unchanged);
    fmt::print("  Update+Render, readout changed: {:8.1f} us/frame (goal: under 1000)\n", changed);
    fmt::print("  heap held by the layer:          {:8} bytes\n", heap_held);
    // The renderer was declared first in main, so it is still alive while Shutdown releases the
    // layer's geometry and textures.
    uidoc::Shutdown();
    return 0;
}
