# Writes OUT, the SHA-256 digests of the stub disc's modules under ROOT in
# the title's table order: the twenty level modules, then MEMORY.BIN and FMV.BIN.
set(paths)
foreach(level IN ITEMS 01 02 03 04 05 06 07 08 09 10)
  list(APPEND paths LEVEL${level}/LEVEL.BIN LEVEL${level}/LEVEL1.BIN)
endforeach()
set(levels)
foreach(path IN LISTS paths)
  file(SHA256 ${ROOT}/${path} digest)
  string(APPEND levels "    \"${digest}\",\n")
endforeach()
file(SHA256 ${ROOT}/BITS/MEMORY.BIN memory)
file(SHA256 ${ROOT}/FMV/FMV.BIN fmv)
file(WRITE ${OUT} "// Written by tests/vlm/stub/modules/digests.cmake: the stub disc's module digests.
#pragma once

#include <array>

namespace vlmstub {

inline constexpr std::array<const char*, 20> kLevelModuleDigests{
${levels}};
inline constexpr const char* kMemoryModuleDigest = \"${memory}\";
inline constexpr const char* kFmvModuleDigest = \"${fmv}\";

}  // namespace vlmstub
")
