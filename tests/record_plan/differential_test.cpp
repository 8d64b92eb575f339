// Scenes drawn by the GPU model's rasterizer and, as frame records, planned
// at scale 1 and run by the CPU plan executor over the VRAM the scene began
// with: both must leave the same VRAM, halfword for halfword.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "plan_executor/PlanExecutor.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "record_plan/Scene.h"
#include "record_plan/Scenes.h"

namespace {

using record_plan_test::Scene;

// The VRAM size of the scene, used to turn a flat index into (x, y).
constexpr int kWidth = Scene::kWidth;
constexpr int kHeight = Scene::kHeight;

::testing::AssertionResult drawsAsTheModel(const Scene& scene) {
    // The record is planned at scale 1 and run over the scene's starting VRAM. Every halfword is
    // then compared with the model's VRAM, and the failure reports the number of differences and
    // the first one. For example, index 1025 is reported as (1, 1).
    psx::gpu::RecordPlanner planner;
    const psx::gpu::RecordRasterPlan& plan = planner.plan(scene.record, 1, {}, std::nullopt, false, nullptr);
    psx::gpu::testing::PlanExecutor executor(1, {});
    executor.load(scene.start);
    executor.execute(plan);
    const std::vector<std::uint16_t> drawn = executor.nativeVram();
    int differing = 0;
    int first = -1;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        if (drawn[i] != scene.vram[i]) {
            first = first < 0 ? i : first;
            ++differing;
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << differing << " pixels differ; first at (" << first % kWidth << ", "
                                         << first / kWidth << "): model " << std::hex << scene.vram[first] << ", plan "
                                         << drawn[first];
}

// At scale S every plane pixel must hold the model's pixel of its native
// pixel: what sprites and transfers draw covers whole native pixels.
::testing::AssertionResult drawsAsTheModelScaled(const Scene& scene, int scale) {
    // Each plane pixel (x, y) is compared with native pixel (x / scale, y / scale). At scale 2,
    // plane pixel (5, 3) must equal native pixel (2, 1).
    psx::gpu::RecordPlanner planner;
    const psx::gpu::RecordRasterPlan& plan = planner.plan(scene.record, scale, {}, std::nullopt, false, nullptr);
    psx::gpu::testing::PlanExecutor executor(scale, {});
    executor.load(scene.start);
    executor.execute(plan);
    const psx::gpu::testing::PlanExecutor::Plane& vram = executor.plane(0);
    int differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < vram.pixelHeight(); ++y) {
        for (int x = 0; x < vram.pixelWidth(); ++x) {
            if (vram.drawn[y * vram.pixelWidth() + x] != scene.vram[(y / scale) * kWidth + x / scale]) {
                // Post-increment: the first difference found records its position, and later ones
                // only add to the count.
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << differing << " plane pixels differ at scale " << scale << "; first at ("
                                         << firstX << ", " << firstY << ")";
}

// The random scenes' seeds: ORVANTA_PLAN_SEED replays one.
std::vector<std::uint32_t> randomSeeds() {
    // strtoul reads the text in base 10. Text with no digits gives seed 0.
    if (const char* chosen = std::getenv("ORVANTA_PLAN_SEED")) {
        return {static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10))};
    }
    std::vector<std::uint32_t> seeds;
    // Without the variable, seeds 1 to 24 each give a random scene.
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        seeds.push_back(seed);
    }
    return seeds;
}

// Each character that is not a letter or digit becomes an underscore. For example, "sprites
// flipped, windowed and clipped" becomes "sprites_flipped__windowed_and_clipped".
std::string testName(const ::testing::TestParamInfo<record_plan_test::NamedScene>& info) {
    std::string name;
    for (const char c : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

class RecordPlanDifferential : public ::testing::TestWithParam<record_plan_test::NamedScene> {};

// Each test builds a fresh Scene, so no state or VRAM carries over from another scene.
TEST_P(RecordPlanDifferential, DrawsAsTheModel) {
    Scene scene;
    GetParam().build(scene);
    EXPECT_TRUE(drawsAsTheModel(scene));
}

INSTANTIATE_TEST_SUITE_P(Scenes, RecordPlanDifferential,
                         ::testing::ValuesIn(record_plan_test::plannerScenes(randomSeeds())), testName);

// Only axisAlignedContent is checked at scales 2 and 3.
TEST(RecordPlanDifferentialScaled, SpritesAndTransfersAtHigherScalesCoverWholeNativePixels) {
    Scene scene;
    axisAlignedContent(scene);
    for (const int scale : {2, 3}) {
        EXPECT_TRUE(drawsAsTheModelScaled(scene, scale));
    }
}

}  // namespace
