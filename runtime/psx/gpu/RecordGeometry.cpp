/*
 * Gives the record geometry queries constant answers: each rectangle result is an empty
 * RecordRect, each optional is absent and each test returns false.
 */
#include "psx/gpu/RecordGeometry.h"

namespace psx::gpu {

RecordRect clampedVramRect(VramRect) { return {}; }
bool rectsOverlap(const RecordRect&, const RecordRect&) { return false; }
RecordRect texelBox(const psx::present::DrawPrimitive&) { return {}; }
RecordRect primitiveBounds(const psx::present::DrawPrimitive&) { return {}; }
RecordRect drawBounds(const psx::present::DrawPrimitive&) { return {}; }
std::optional<AxisRect> axisRectangle(const psx::present::DrawPrimitive&) { return std::nullopt; }
std::optional<RecordRect> entryWrittenRect(const psx::present::RecordEntry&) { return std::nullopt; }
bool entryWritesRect(const psx::present::RecordEntry&, const RecordRect&) { return false; }
bool drawAreaSpansBuffer(const psx::present::RecordDrawState&, const RecordRect&) { return false; }
bool canvasSurvives(const RecordCanvas&, int, int) { return false; }
// A default canvas, which isCrop treats as plain since its uiScale is 0.
RecordCanvas cropCanvas(const RecordRect&, int, int, int) { return {}; }

}  // namespace psx::gpu
