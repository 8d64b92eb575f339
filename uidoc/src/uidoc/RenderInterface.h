#pragma once

#include <string>

#include "uidoc/Types.h"

namespace uidoc {

// What a caller implements to draw documents. Vertex colours are
// premultiplied (blend ONE, ONE_MINUS_SRC_ALPHA); a handle of 0 is none.
class RenderInterface {
public:
    virtual ~RenderInterface() = default;

    virtual CompiledGeometryHandle CompileGeometry(Span<const Vertex> vertices, Span<const int> indices) = 0;
    virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation, TextureHandle texture) = 0;
    virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;

    // Loads an image file; sets the dimensions (0 by 0 when it fails).
    virtual TextureHandle LoadTexture(Vector2i& dimensions, const std::string& source) = 0;
    // Makes a texture of premultiplied RGBA bytes, rows packed.
    virtual TextureHandle GenerateTexture(Span<const byte> source, Vector2i dimensions) = 0;
    virtual void ReleaseTexture(TextureHandle texture) = 0;

    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(Rectanglei region) = 0;
};

}  // namespace uidoc
