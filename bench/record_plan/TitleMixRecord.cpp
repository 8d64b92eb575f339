#include "record_plan/TitleMixRecord.h"

#include <random>

namespace record_bench {

using psx::present::PrimitiveKind;

psx::present::FrameRecord makeRecord(int primitives) {
    psx::present::FrameRecord record;
    record.number = 1;
    std::mt19937 random(7);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    record.cluts.assign(256, 0x1234);
    record.uploads.assign(64 * 64, 0x4321);
    psx::present::RecordDrawState state;
    state.drawAreaX1 = 319;
    state.drawAreaY1 = 239;
    state.texPageX = 640;
    for (int i = 0; i < primitives; ++i) {
        if (i % 500 == 0) {
            psx::present::VramUpload upload;
            upload.x = 640 + 64 * ((i / 500) % 4);
            upload.width = 64;
            upload.height = 64;
            record.entries.push_back(upload);
            psx::present::VramFill fill;
            fill.width = 320;
            fill.height = 240;
            record.entries.push_back(fill);
        }
        psx::present::DrawPrimitive primitive;
        primitive.state = state;
        primitive.state.textureDepth = static_cast<psx::present::TextureDepth>(pick(0, 2));
        const int kind = pick(0, 9);
        const int x = pick(0, 300);
        const int y = pick(0, 220);
        primitive.textured = kind % 2 == 0;
        primitive.gouraud = kind % 3 == 0;
        primitive.semiTransparent = kind == 4;
        primitive.modulate = primitive.textured;
        primitive.clut =
            primitive.textured && primitive.state.textureDepth != psx::present::TextureDepth::bits15 ? 0 : 0xFFFFFFFF;
        // Every vertex slot is filled, including those beyond `vertexCount`, and each lies within
        // 24 of the primitive's (x, y) corner. The `pick` calls run in a fixed order, so adding or
        // reordering a call changes every later value in the record.
        for (psx::present::RecordVertex& vertex : primitive.vertices) {
            vertex = {x + pick(0, 24),
                      y + pick(0, 24),
                      128,
                      90,
                      200,
                      static_cast<std::uint8_t>(pick(0, 63)),
                      static_cast<std::uint8_t>(pick(0, 63))};
            // Sub-texel offsets are whole eighths from -0.5 to 0.5; for example, pick -4 gives
            // -0.5.
            vertex.subX = static_cast<float>(pick(-4, 4)) / 8.0f;
            vertex.subY = static_cast<float>(pick(-4, 4)) / 8.0f;
        }
        // The kind chooses the shape: 0 to 2 are triangles, 3 to 5 are quads, 6 to 8 are sprites
        // with sides of 4 to 32, and 9 is a two-vertex line.
        if (kind < 6) {
            primitive.kind = PrimitiveKind::polygon;
            primitive.vertexCount = kind < 3 ? 3 : 4;
        } else if (kind < 9) {
            primitive.kind = PrimitiveKind::sprite;
            primitive.vertexCount = 1;
            primitive.width = pick(4, 32);
            primitive.height = pick(4, 32);
        } else {
            primitive.kind = PrimitiveKind::line;
            primitive.vertexCount = 2;
        }
        record.entries.push_back(primitive);
    }
    return record;
}

}  // namespace record_bench
