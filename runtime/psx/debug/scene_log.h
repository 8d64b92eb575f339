#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "psx/debug/DebugCommands.h"

class Core;

// Readable dumps of what the guest asked the GPU to draw: the classified
// display list of an ordering table (fills, VRAM copies and semi-transparent
// flat polygons line by line, totals per kind), the display's VRAM rectangle
// and drawing origin, and where a packet sits in the last table. They write
// to a stream, so one writer serves a file, the log and a verb's reply.
namespace psx::debug {

// Everything the writer wrote to a private memory stream; none when the
// stream cannot be made.
std::optional<std::string> captureText(const std::function<void(std::FILE*)>& writer);

// The scene dump of the table at `otAddress`.
void writeScene(Core& core, std::FILE* file, std::uint32_t otAddress);
// The scene dump of the last walked table.
void dumpScene(Core& core, std::FILE* file);
// The scene dump of the table at `head`, line by line on channel "scene".
void logScene(Core& core, std::uint32_t head);
void dumpDisplay(Core& core, std::FILE* file);

// The verbs scene, disp and otwhere <packet> <ot-base> [entries].
void scene(const DebugCommands::Call& call);
void display(const DebugCommands::Call& call);
void otWhere(const DebugCommands::Call& call);
// otattr [...]: the machine's packet attribution answers.
void otAttribution(const DebugCommands::Call& call);

}  // namespace psx::debug
