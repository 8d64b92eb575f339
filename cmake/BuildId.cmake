# Writes the build identifier header: seven hex digits of HEAD's revision
# ("0000000" outside a checkout), "+orvanta-" and HEAD's commit date as
# YYYYMMDD ("00000000" outside a checkout). Run at every build with
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P BuildId.cmake
# The header is rewritten only when the identifier changed, so a build of
# the same revision recompiles nothing.
execute_process(
  COMMAND git -C ${SOURCE_DIR} rev-parse --short=7 HEAD
  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE revision_status ERROR_QUIET)
execute_process(
  COMMAND git -C ${SOURCE_DIR} show -s --format=%cd --date=format:%Y%m%d HEAD
  OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE stamp_status ERROR_QUIET)
if(NOT revision_status EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
  set(revision 0000000)
endif()
string(SUBSTRING ${revision} 0 7 revision)
if(NOT stamp_status EQUAL 0 OR NOT stamp MATCHES "^[0-9]+$")
  set(stamp 00000000)
endif()

set(text "#pragma once

// Generated at build time by cmake/BuildId.cmake from the checkout's HEAD.
namespace psx::host {

// The revision the program was built from and its commit date.
inline constexpr const char kBuildId[] = \"${revision}+orvanta-${stamp}\";

}  // namespace psx::host
")
file(WRITE ${OUTPUT}.new "${text}")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)
