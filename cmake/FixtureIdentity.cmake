# Writes the fixture title's identity from its built PS-X EXE.
#   cmake -DEXE=<fixture_title.exe> -DOUT=<header> -P FixtureIdentity.cmake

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

file(WRITE ${OUT}.new "// Written from fixture_title.exe by cmake/FixtureIdentity.cmake.
#pragma once

#include \"psx/host/TitleIdentity.h\"

namespace testsupport {

inline constexpr psx::host::TitleIdentity kFixtureTitle{
    .displayName = \"Fixture\",
    .serial = \"TEST_000.01\",
    .slug = \"fixture\",
    .executableSize = ${size},
    .sha256 = \"${digest}\",
    .entry = ${entry},
    .globalPointer = ${global_pointer},
    .textAddress = ${text_address},
    .textSize = ${text_size},
    .stackAddress = ${stack_address},
    .stackOffset = ${stack_offset},
    .discEnvVar = \"ORVANTA_FIXTURE_DISC\",
    .bootFile = \"TEST_000.01\",
};

}  // namespace testsupport
")
file(RENAME ${OUT}.new ${OUT})
