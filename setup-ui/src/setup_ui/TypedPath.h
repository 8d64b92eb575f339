#pragma once

#include <filesystem>
#include <string_view>

namespace setup_ui {

// The file a player typed or pasted into the path field, as an absolute
// path: blanks and line breaks around it and one pair of quotes are
// dropped, a "file://" address (as a file manager copies it) is decoded,
// outside quotes a backslash escapes the character after it (as a shell
// reads "My\ Games"), a leading "~/" is the home directory and a relative
// path is taken from the working directory. Empty when nothing but blanks
// was typed.
std::filesystem::path typed_path(std::string_view text);

}  // namespace setup_ui
