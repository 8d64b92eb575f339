# Writes a file at configure time only when its content changed. Every
# `make` configures again, so a file written afresh each time would make the
# build steps that read it run again with nothing new to read.
#   orvanta_write_if_changed(<path> <content>)
function(orvanta_write_if_changed path content)
  set(staged ${PROJECT_BINARY_DIR}/CMakeFiles/orvanta_write_if_changed.tmp)
  file(WRITE ${staged} "${content}")
  cmake_path(GET path PARENT_PATH directory)
  file(MAKE_DIRECTORY ${directory})
  file(COPY_FILE ${staged} ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${staged})
endfunction()
