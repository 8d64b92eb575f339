# Writes the build identifier header: seven hex digits of HEAD's revision
# ("0000000" outside a checkout), "+orvanta-" and HEAD's commit date as
# YYYYMMDD ("00000000" outside a checkout), with
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -DDEPFILE=<file> -P BuildId.cmake
# The depfile names the files of the checkout's git directory that change when
# HEAD moves (a commit, a checkout, a rebase), so that the build runs this
# again only then; one of them gone (a ref packed away) makes it run once more
# rather than fail. The header is rewritten only when the
# identifier changed, so a build of the same revision recompiles nothing.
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

# HEAD and its log, the branch's own ref and the packed refs.
set(watched HEAD logs/HEAD packed-refs)
execute_process(
  COMMAND git -C ${SOURCE_DIR} symbolic-ref -q HEAD
  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE branch_status ERROR_QUIET)
if(branch_status EQUAL 0 AND branch MATCHES "^refs/")
  list(APPEND watched ${branch})
endif()
set(arguments)
foreach(name IN LISTS watched)
  list(APPEND arguments --git-path ${name})
endforeach()
execute_process(
  COMMAND git -C ${SOURCE_DIR} rev-parse --path-format=absolute ${arguments}
  OUTPUT_VARIABLE paths OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE paths_status ERROR_QUIET)
set(dependencies)
if(paths_status EQUAL 0)
  string(REPLACE "\n" ";" paths "${paths}")
  foreach(path IN LISTS paths)
    # A file named but absent would count as changed at every build.
    if(EXISTS ${path})
      string(REPLACE " " "\\ " path "${path}")
      string(APPEND dependencies " ${path}")
    endif()
  endforeach()
endif()
string(REPLACE " " "\\ " target "${OUTPUT}")
file(WRITE ${DEPFILE} "${target}:${dependencies}\n")
