# Debian 12 packages, plus SDL3, SDL3_image and libchdr from the prefix that
# tools/bootstrap builds (passed in through CMAKE_PREFIX_PATH).
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(asmjit REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Freetype REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(SDL3 REQUIRED CONFIG)
find_package(SDL3_image REQUIRED CONFIG)

find_path(CHDR_INCLUDE_DIR libchdr/chd.h REQUIRED)
find_library(CHDR_LIBRARY chdr REQUIRED)
add_library(orvanta_chdr INTERFACE)
target_include_directories(orvanta_chdr SYSTEM INTERFACE ${CHDR_INCLUDE_DIR})
target_link_libraries(orvanta_chdr INTERFACE ${CHDR_LIBRARY})
add_library(orvanta::chdr ALIAS orvanta_chdr)

find_program(MIPSEL_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(CHDMAN chdman REQUIRED)
find_program(GENISOIMAGE genisoimage REQUIRED)
