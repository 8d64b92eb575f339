# Writes a test title's identity from its built PS-X EXE: the fixture
# title's by default, another title's with the optional definitions.
#   cmake -DEXE=<title.exe> -DOUT=<header> [-DNAMESPACE=... -DSYMBOL=...
#         -DDISPLAY_NAME=... -DSERIAL=... -DSLUG=... -DDISC_VAR=...] -P FixtureIdentity.cmake
# The boot file on the disc is the serial.

foreach(setting IN ITEMS "NAMESPACE testsupport" "SYMBOL kFixtureTitle" "DISPLAY_NAME Fixture"
                         "SERIAL TEST_000.01" "SLUG fixture" "DISC_VAR ORVANTA_FIXTURE_DISC")
  separate_arguments(setting)
  list(GET setting 0 name)
  list(GET setting 1 default)
  if(NOT DEFINED ${name})
    set(${name} ${default})
  endif()
endforeach()

# The little-endian 32-bit word at a byte offset, as 0x-prefixed hex.
function(exe_word offset out)
  file(READ ${EXE} bytes OFFSET ${offset} LIMIT 4 HEX)
  string(SUBSTRING ${bytes} 0 2 b0)
  string(SUBSTRING ${bytes} 2 2 b1)
  string(SUBSTRING ${bytes} 4 2 b2)
  string(SUBSTRING ${bytes} 6 2 b3)
  string(TOUPPER "${b3}${b2}${b1}${b0}" word)
  set(${out} "0x${word}" PARENT_SCOPE)
endfunction()

file(SIZE ${EXE} size)
file(SHA256 ${EXE} digest)
exe_word(16 entry)
exe_word(20 global_pointer)
exe_word(24 text_address)
exe_word(28 text_size)
exe_word(48 stack_address)
exe_word(52 stack_offset)

cmake_path(GET EXE FILENAME exe_name)
file(WRITE ${OUT}.new "// Written from ${exe_name} by cmake/FixtureIdentity.cmake.
#pragma once

#include \"psx/host/TitleIdentity.h\"

namespace ${NAMESPACE} {

inline constexpr psx::host::TitleIdentity ${SYMBOL}{
    .displayName = \"${DISPLAY_NAME}\",
    .serial = \"${SERIAL}\",
    .slug = \"${SLUG}\",
    .executableSize = ${size},
    .sha256 = \"${digest}\",
    .entry = ${entry},
    .globalPointer = ${global_pointer},
    .textAddress = ${text_address},
    .textSize = ${text_size},
    .stackAddress = ${stack_address},
    .stackOffset = ${stack_offset},
    .discEnvVar = \"${DISC_VAR}\",
    .bootFile = \"${SERIAL}\",
};

}  // namespace ${NAMESPACE}
")
file(RENAME ${OUT}.new ${OUT})
