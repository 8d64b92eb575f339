#pragma once

namespace uidoc {

class Context;

// A simple inspector: while visible, it outlines the element under the
// pointer in its context and labels it with its tag and id.
namespace Debugger {

// False without a context or when it is already initialised.
bool Initialise(Context* context);
// Moves the inspector to another context; false before Initialise.
bool SetContext(Context* context);
void SetVisible(bool visibility);
bool IsVisible();

}  // namespace Debugger

}  // namespace uidoc
