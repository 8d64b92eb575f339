# One static library per top-level area. Sources are collected from the
# area's directories, so adding a file to an area needs no edit here.
function(orvanta_area_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;INCLUDE;LINK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
  add_library(orvanta::${name} ALIAS ${name})
endfunction()

# Every test's time limit, in seconds: past it CTest ends the test, and its
# child processes, and counts it failed, so that a test that hangs fails the
# run within minutes instead of stalling it. The longest test takes a
# twentieth of it on a loaded machine.
set(ORVANTA_TEST_TIMEOUT 300)

# A GoogleTest binary. GUEST names guest programs (see GuestPrograms.cmake)
# that the tests load from ORVANTA_GUEST_DIR; ENV sets test environment
# variables; TOOLS names host tools whose paths the tests receive as
# ORVANTA_TOOL_<NAME> definitions.
function(orvanta_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;GUEST;ENV;TOOLS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORVANTA_GUEST_DIR="${ORVANTA_GUEST_DIR}"
    ORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(program IN LISTS ARG_GUEST)
    add_dependencies(${name} guest_${program})
  endforeach()
  # A test run on the private X server draws on the software GPU of a machine
  # it shares; it waits longer for its fences than the product's budget. (A
  # binary that does not link the runtime draws only in the programs it starts.)
  get_target_property(wrapper ${name} CROSSCOMPILING_EMULATOR)
  if(wrapper AND runtime IN_LIST ARG_LINK)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/render/software_gpu_budget.cpp)
  endif()
  foreach(tool IN LISTS ARG_TOOLS)
    add_dependencies(${name} ${tool})
    string(TOUPPER ${tool} upper)
    target_compile_definitions(${name} PRIVATE ORVANTA_TOOL_${upper}="$<TARGET_FILE:${tool}>")
  endforeach()
  # The overlay's fonts lie in <build>/assets/rml (tools/fonts). HOME and the
  # per-user configuration directory are directories of the build, so that no
  # test leaves a setting, a fault marker or a save in the home of whoever runs
  # the suite, nor reads theirs. A test's own ENV comes after and wins.
  set(environment ORVANTA_ASSET_DIR=${PROJECT_BINARY_DIR} HOME=${ORVANTA_TEST_HOME}
      XDG_CONFIG_HOME=${ORVANTA_TEST_HOME}/.config ${ARG_ENV})
  # Discovery runs the binary (through its wrapper, if any) when CTest starts:
  # on a busy machine that takes longer than the default five seconds, and a
  # discovery that times out ends the whole run. Each test's name starts with
  # its area (the directory under tests/), so that `ctest -R '^vlm\.'` runs
  # one area.
  orvanta_test_area(area)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX ${area}.
    TEST_LIST ${name}_TESTS)
  orvanta_test_properties(${name} "${environment}")
endfunction()

# The area of the tests defined in the current directory: its name under tests/.
function(orvanta_test_area out)
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(${out} ${area} PARENT_SCOPE)
endfunction()

# Gives every test that discovery found in the binary the whole environment
# list. Discovery's own PROPERTIES lose the list: it passes through several
# argument parsers, each of which splits it at the separators, so that only
# the first entry would stay the value. A file of our own, read by CTest after
# the discovered tests, sets the list in one bracket argument instead.
# A test run through a wrapper (the private X server of the tests that claim
# a window) counts as four jobs: the server and the software GPU's threads
# share the machine with it, and a GPU fence that waits past its wall-clock
# budget latches a fault, so CTest must not start many of them at once.
function(orvanta_test_properties name environment)
  set(properties "ENVIRONMENT [==[${environment}]==] TIMEOUT ${ORVANTA_TEST_TIMEOUT}")
  get_target_property(wrapper ${name} CROSSCOMPILING_EMULATOR)
  if(wrapper)
    string(APPEND properties " PROCESSORS 4")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Every test and benchmark binary links the libraries it exercises with all
# of their debug information, so the suite's binaries held many copies of
# it: compressed when linked, they take a fraction of the disk, and
# debuggers read them as they are. Called by the folders of those binaries;
# the product's own binary keeps its debug information as it is.
function(orvanta_compress_debug_information)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endfunction()

# A benchmark program under bench/: prints its figures when run by `make bench`.
function(orvanta_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;GUEST" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  # Benchmarks share the tests' header-only machines (tests/support).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ORVANTA_GUEST_DIR="${ORVANTA_GUEST_DIR}")
  foreach(program IN LISTS ARG_GUEST)
    add_dependencies(${name} guest_${program})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ORVANTA_BENCHMARKS ${name})
endfunction()
