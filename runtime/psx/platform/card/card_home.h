#pragma once

#include <filesystem>

#include "psx/game/HostIdentity.h"

// Where the player's memory card lives when no ORVANTA_CARD names one: under
// the per-user data directory, so that cleaning a checkout keeps the saves.
// Older versions kept it under "scratch/" in the working directory; a card
// found there is moved, never lost.
namespace psx::platform::card {

struct CardHome {
    std::filesystem::path path;           // the player's card image
    std::filesystem::path oldPath;        // where an older version kept it
    std::filesystem::path userDirectory;  // empty: the platform names none
};

// The title's card place. Without a per-user directory (no HOME), the card
// stays at the old place in the working directory.
CardHome cardHome(const psx::game::HostIdentity& identity);

// The card to open: the home's path, after moving a card found only at the
// old place there. A card at both places keeps the new one; the old is
// removed when it holds the same bytes, else left as it is, saying so. A
// move that fails keeps using the old card, and an old place that links to
// nothing is named and left alone.
std::filesystem::path adoptOldCard(const CardHome& home);

}  // namespace psx::platform::card
