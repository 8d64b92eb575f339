# Writes a C++ source defining text files as string views, so that a
# library carries its documents without reading them at run time:
#   cmake -DOUTPUT=<file.cpp> -DHEADER=<include> -DNAMESPACE=<ns>
#         -DNAMES=<symbol,...> -DFILES=<path,...> -P EmbedText.cmake
# The texts are raw string literals with a delimiter no document uses.
set(text "// Generated at build time by cmake/EmbedText.cmake.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "," ";" names "${NAMES}")
string(REPLACE "," ";" files "${FILES}")
foreach(name file IN ZIP_LISTS names files)
  file(READ ${file} content)
  string(APPEND text "\nconst std::string_view ${name} = R\"embedded_text(${content})embedded_text\";\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUTPUT}.new "${text}")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)
