/*
 * Opens a title's disc without a machine, either from the remembered path or from a given image;
 * opened() tries to open it lazily.
 */
#include "psx/host/TitleDisc.h"

#include "psx/host/SavedDisc.h"

namespace psx::host {

TitleDisc::TitleDisc(const TitleIdentity& identity) { SavedDisc(identity).bind(disc); }

TitleDisc::TitleDisc(const std::filesystem::path& image) { disc.openImage(image.string()); }

bool TitleDisc::opened() { return disc.isOpen() || disc.open(); }

}  // namespace psx::host
