#pragma once

#include <string_view>

namespace testsupport {

// The render device claims a window even when none is shown, which this
// machine's Vulkan offers only on an X server: a program that brings it up
// without a display runs itself again under a private Xvfb
// (tests/render/with_xvfb). Returns only with a display; exits with 1,
// naming `program`, when the wrapper cannot start.
void needDisplay(std::string_view program, char** argv);

}  // namespace testsupport
