# The title's own disc as the port reads it, at build/tests/vlm/vlm_disc.chd:
# the stub as SLUS_905.17, the two front-end modules built like the stub (a
# linker script at the window base, raw bytes padded to the module's size),
# the twenty level modules as text filler of their sizes, the files the
# transfer tests read and a short movie. The modules' SHA-256 digests go to
# vlm_stub_modules.h for the tests to pin.
find_program(MIPSEL_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)

set(vlm_disc_files ${CMAKE_CURRENT_BINARY_DIR}/vlm_disc_files)
set(vlm_disc ${CMAKE_CURRENT_BINARY_DIR}/vlm_disc.chd)
set(vlm_modules_header ${CMAKE_CURRENT_BINARY_DIR}/stub/vlm_stub_modules.h)
set(vlm_module_script ${CMAKE_CURRENT_SOURCE_DIR}/stub/modules/module.ld)

# The level modules: path and size, in the title's table order.
set(vlm_level_modules
  LEVEL01/LEVEL.BIN 13868 LEVEL01/LEVEL1.BIN 18744 LEVEL02/LEVEL.BIN 19040 LEVEL02/LEVEL1.BIN 5248
  LEVEL03/LEVEL.BIN 5276 LEVEL03/LEVEL1.BIN 10376 LEVEL04/LEVEL.BIN 16724 LEVEL04/LEVEL1.BIN 12232
  LEVEL05/LEVEL.BIN 13432 LEVEL05/LEVEL1.BIN 8148 LEVEL06/LEVEL.BIN 3608 LEVEL06/LEVEL1.BIN 624
  LEVEL07/LEVEL.BIN 12884 LEVEL07/LEVEL1.BIN 24 LEVEL08/LEVEL.BIN 12908 LEVEL08/LEVEL1.BIN 24
  LEVEL09/LEVEL.BIN 7608 LEVEL09/LEVEL1.BIN 24 LEVEL10/LEVEL.BIN 18392 LEVEL10/LEVEL1.BIN 2652)

# Text of `size` bytes: the path repeated, so every filler file differs.
function(vlm_filler path size)
  string(LENGTH "${path} " unit)
  math(EXPR count "${size} / ${unit} + 1")
  string(REPEAT "${path} " ${count} text)
  string(SUBSTRING "${text}" 0 ${size} text)
  orvanta_write_if_changed(${vlm_disc_files}/${path} "${text}")
endfunction()

set(vlm_level_files)
while(vlm_level_modules)
  list(POP_FRONT vlm_level_modules path size)
  vlm_filler(${path} ${size})
  list(APPEND vlm_level_files ${vlm_disc_files}/${path})
endwhile()
vlm_filler(TEST/FITS.BIN 4096)
vlm_filler(TEST/OVER.BIN 4097)
vlm_filler(TEST/BIG.BIN 524288)
orvanta_write_if_changed(${vlm_disc_files}/TEST/EMPTY.BIN "")

# Six flat 64 x 48 pictures of 24-bit RGB, each its own grey.
set(vlm_movie_frames ${CMAKE_CURRENT_BINARY_DIR}/vlm_movie.rgb)
set(vlm_movie_text)
foreach(grey IN ITEMS A M Y e q z)
  string(REPEAT "${grey}" 9216 picture)
  string(APPEND vlm_movie_text "${picture}")
endforeach()
orvanta_write_if_changed(${vlm_movie_frames} "${vlm_movie_text}")

function(vlm_stub_module name base size iso_path)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/stub/modules/${name}.S)
  set(elf ${ORVANTA_GUEST_DIR}/vlm_module_${name}.elf)
  set(binary ${vlm_disc_files}/${iso_path})
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANTA_GUEST_DIR}
    COMMAND ${MIPSEL_GCC} ${ORVANTA_GUEST_CFLAGS} -Wl,--defsym=MODULE_BASE=${base} -T ${vlm_module_script}
            -o ${elf} ${source}
    COMMAND ${MIPSEL_OBJCOPY} -O binary ${elf} ${binary}
    COMMAND truncate --size=${size} ${binary}
    DEPENDS ${source} ${vlm_module_script}
    COMMENT "Stub module ${iso_path}"
    VERBATIM)
endfunction()
vlm_stub_module(fmv 0x800D5D20 510960 FMV/FMV.BIN)
vlm_stub_module(memory 0x800D5D20 63312 BITS/MEMORY.BIN)

add_custom_command(
  OUTPUT ${vlm_modules_header}
  COMMAND ${CMAKE_COMMAND} -DROOT=${vlm_disc_files} -DOUT=${vlm_modules_header}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/stub/modules/digests.cmake
  DEPENDS ${vlm_disc_files}/FMV/FMV.BIN ${vlm_disc_files}/BITS/MEMORY.BIN ${vlm_level_files}
          ${CMAKE_CURRENT_SOURCE_DIR}/stub/modules/digests.cmake
  COMMENT "Stub module digests"
  VERBATIM)

set(vlm_disc_source ${CMAKE_CURRENT_BINARY_DIR}/vlm_disc)
add_custom_command(
  OUTPUT ${vlm_disc}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${vlm_disc_source}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${vlm_disc_files} ${vlm_disc_source}
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVANTA_GUEST_DIR}/vlm_stub.exe ${vlm_disc_source}/SLUS_905.17
  COMMAND mkdisc --xa MOVIES/SHORT.STR --movie-rgb ${vlm_movie_frames} --movie-size 64x48 --movie-coding dc
          ${vlm_disc_source} ${vlm_disc}
  DEPENDS ${ORVANTA_GUEST_DIR}/vlm_stub.exe mkdisc ${vlm_modules_header}
  COMMENT "Stub title disc with its modules"
  VERBATIM)
add_custom_target(vlm_disc ALL DEPENDS ${vlm_disc} ${vlm_modules_header})
add_dependencies(vlm_disc guest_vlm_stub)

foreach(test IN ITEMS vlm_test vlm_death_test)
  add_dependencies(${test} vlm_disc)
  target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/stub)
  target_compile_definitions(${test} PRIVATE VLM_STUB_TITLE_DISC="${vlm_disc}")
endforeach()
add_dependencies(vlm_test mkdisc)
target_compile_definitions(vlm_test PRIVATE ORVANTA_TOOL_MKDISC="$<TARGET_FILE:mkdisc>")
