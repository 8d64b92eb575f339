# Fuzz builds (`make fuzz`): every library is compiled with AddressSanitizer
# and UndefinedBehaviorSanitizer and prepared for libFuzzer, which only
# clang has. Ordinary builds leave this off and need no clang.
option(ORVANTA_FUZZ "Build the fuzz targets under tests/fuzz (clang only)" OFF)

if(ORVANTA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    message(FATAL_ERROR "ORVANTA_FUZZ needs clang 15 or later and its libFuzzer: configure with "
                        "CC=clang-16 CXX=clang++-16")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
