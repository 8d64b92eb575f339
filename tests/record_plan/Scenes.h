#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "record_plan/Scene.h"

// The hand-made and random scenes that prove the record planner against the
// GPU model, shared with the tests that hold the renderer's shaders against
// the planner's CPU executor.
namespace record_plan_test {

// A 256x256 texture area at (512, 0) holding a pattern with some zero
// (transparent) and some bit-15 halfwords, and two palettes in row 480.
void paintTextures(Scene& scene);

void triangleEdges(Scene& scene);
void texturedQuads(Scene& scene, int textureDepth);
void spritesFlippedWindowedAndClipped(Scene& scene);
void linesAndPolyLines(Scene& scene);
void blendModesAndMaskBits(Scene& scene);
void fillsCopiesUploadsAndTextureFeedback(Scene& scene);
void interlacedRows(Scene& scene, int parity);
// Sprites and transfers only: content that covers whole native pixels at
// any scale.
void axisAlignedContent(Scene& scene);
// Random entries of every kind.
void randomScene(Scene& scene, std::uint32_t seed, int entries);

struct NamedScene {
    std::string name;
    std::function<void(Scene&)> build;
};

// Every hand-made scene, and random scenes of the given seeds.
std::vector<NamedScene> plannerScenes(const std::vector<std::uint32_t>& randomSeeds);

}  // namespace record_plan_test
