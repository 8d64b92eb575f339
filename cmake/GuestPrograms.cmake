# Guest programs for the console's R3000A, built with the Debian cross
# compiler and turned into PS-X EXE files by tools/mkexe. Each program gives
# ${ORVANTA_GUEST_DIR}/<name>.elf and <name>.exe and a target guest_<name>.
#
#   orvanta_guest_program(<name> SOURCES <files...> [BARE] [FLAGS <flags...>]
#                         [SCRIPT <linker script>] [DEPENDS <files...>])
#
# BARE links without our crt0 (for programs that bring their own start-up
# code); relative sources are taken from the calling directory. SCRIPT
# replaces the common linker script; DEPENDS names files the sources include.
set(ORVANTA_GUEST_DIR ${PROJECT_BINARY_DIR}/guest)
set(ORVANTA_GUEST_TOOLCHAIN_DIR ${PROJECT_SOURCE_DIR}/tools/guest)
set(ORVANTA_GUEST_CFLAGS
  -march=r3000 -mabi=32 -msoft-float -mno-abicalls -fno-pic -G0 -O2
  -ffreestanding -nostdlib -static -no-pie -mno-check-zero-division
  -fno-builtin -Wl,--build-id=none -Wall -Wextra)

function(orvanta_guest_program name)
  cmake_parse_arguments(ARG "BARE" "SCRIPT" "SOURCES;FLAGS;DEPENDS" ${ARGN})
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE absolute)
    list(APPEND sources ${absolute})
  endforeach()
  if(NOT ARG_BARE)
    list(PREPEND sources ${ORVANTA_GUEST_TOOLCHAIN_DIR}/crt0.S ${ORVANTA_GUEST_TOOLCHAIN_DIR}/bios.S)
  endif()
  set(elf ${ORVANTA_GUEST_DIR}/${name}.elf)
  set(exe ${ORVANTA_GUEST_DIR}/${name}.exe)
  set(script ${ORVANTA_GUEST_TOOLCHAIN_DIR}/guest.ld)
  if(ARG_SCRIPT)
    cmake_path(ABSOLUTE_PATH ARG_SCRIPT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE script)
  endif()
  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANTA_GUEST_DIR}
    COMMAND ${MIPSEL_GCC} ${ORVANTA_GUEST_CFLAGS} ${ARG_FLAGS}
            -I${ORVANTA_GUEST_TOOLCHAIN_DIR} -T ${script} -o ${elf} ${sources} -lgcc
    DEPENDS ${sources} ${script} ${ARG_DEPENDS} ${ORVANTA_GUEST_TOOLCHAIN_DIR}/bios.h ${ORVANTA_GUEST_TOOLCHAIN_DIR}/display.h
            ${ORVANTA_GUEST_TOOLCHAIN_DIR}/bios_call.inc
    COMMENT "Guest program ${name}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${exe}
    COMMAND mkexe ${elf} ${exe}
    DEPENDS ${elf} mkexe
    COMMENT "PS-X EXE ${name}"
    VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${elf} ${exe})
endfunction()
