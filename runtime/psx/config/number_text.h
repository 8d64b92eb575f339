#pragma once

// The strict number parsers live in the foundation library, whose knob
// layer reads integer values with them too.
#include "keplin/number_text.h"

namespace psx::config {

using keplin::text::NumberPair;
using keplin::text::PairFormat;
using keplin::text::parseFloat;
using keplin::text::parseInt;
using keplin::text::parsePair;
using keplin::text::parseSigned;
using keplin::text::parseUnsigned;
using keplin::text::parseUnsigned64;
using keplin::text::parseUnsignedList;
using keplin::text::splitList;

}  // namespace psx::config
