#pragma once

#include "psx/debug/DebugCommands.h"

// The command table's verbs that feed input into the running game: console
// pad buttons, the live pad session's replay cut, and host input as SDL
// events. They parse the words and pass them on; every reply is the input
// layer's own text, or the verb's usage when the words do not parse, and
// then nothing is injected.
namespace psx::debug {

// press / release <button> [p2]
void press(const DebugCommands::Call& call);
void release(const DebugCommands::Call& call);
// hold <active-low-hex> [p2]: presses the clear bits, releases the set ones.
void hold(const DebugCommands::Call& call);
// tap <button> [frames] [p2]: 4 pad frames unless a count says otherwise.
void tap(const DebugCommands::Call& call);
// padrec [save <path> [frames]]
void padRecording(const DebugCommands::Call& call);
// key, text, mouse, gamepad and touch: SDL events at the machine's window.
void key(const DebugCommands::Call& call);
void text(const DebugCommands::Call& call);
void mouse(const DebugCommands::Call& call);
void gamepad(const DebugCommands::Call& call);
void touch(const DebugCommands::Call& call);

}  // namespace psx::debug
