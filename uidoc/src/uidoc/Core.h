#pragma once

#include <string>

#include "uidoc/Types.h"

namespace uidoc {

class Context;
class FileInterface;
class RenderInterface;
class SystemInterface;

enum class Style {
    Normal,
    Italic,
};

// A font weight in the 1..1000 scale; Auto reads it from the face.
enum class FontWeight : int {
    Auto = 0,
    Normal = 400,
    Bold = 700,
};

// The interfaces are the caller's and must outlive Shutdown, which
// uninstalls them. Without a system or file interface the layer uses its
// own defaults; without a render interface documents are laid out but not
// drawn.
void SetSystemInterface(SystemInterface* system_interface);
void SetRenderInterface(RenderInterface* render_interface);
void SetFileInterface(FileInterface* file_interface);
SystemInterface* GetSystemInterface();
RenderInterface* GetRenderInterface();
FileInterface* GetFileInterface();

bool Initialise();
// Removes every context, releases every geometry and texture once, and
// forgets the installed interfaces.
void Shutdown();

// A font file by path (read through the file interface); the family and
// weight come from the face. False when it is not a font.
bool LoadFontFace(const std::string& file_path, bool fallback_face = false, FontWeight weight = FontWeight::Auto);
// A font in the caller's memory, which must outlive Shutdown.
bool LoadFontFace(Span<const byte> data, const std::string& family, Style style, FontWeight weight = FontWeight::Auto,
                  bool fallback_face = false);

// Null when the name is taken (or before Initialise).
Context* CreateContext(const std::string& name, Vector2i dimensions);
bool RemoveContext(const std::string& name);
Context* GetContext(const std::string& name);

}  // namespace uidoc
