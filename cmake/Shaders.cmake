# GLSL 450 shaders compiled to SPIR-V 1.0 at build time, checked by spirv-val
# and embedded as C arrays: shaders/<stem>.<stage> becomes the header
# <binary dir>/shaders/<stem>.<stage>.h holding spv_g_<stem>_<stage>. The
# headers become sources of the target, so they are made before it compiles.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)

function(orvanta_embed_shaders target)
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  set(headers)
  foreach(source IN LISTS ARGN)
    get_filename_component(file_name ${source} NAME)
    string(REPLACE "." "_" symbol ${file_name})
    set(binary ${output_dir}/${file_name}.spv)
    set(header ${output_dir}/${file_name}.h)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND ${GLSLANG_VALIDATOR} -V --target-env vulkan1.0 --quiet -o ${binary} ${source}
      COMMAND ${SPIRV_VAL} ${binary}
      COMMAND ${GLSLANG_VALIDATOR} -V --target-env vulkan1.0 --quiet --vn spv_g_${symbol} -o ${header} ${source}
      DEPENDS ${source}
      COMMENT "Compiling shader ${file_name}"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
