# GLSL 450 shaders compiled to SPIR-V 1.0 at build time, checked by spirv-val
# and embedded as C arrays: shaders/<stem>.<stage> becomes the header
# <binary dir>/shaders/<stem>.<stage>.h holding spv_g_<stem>_<stage>. The
# headers become sources of the target, so they are made before it compiles.
# Shaders include headers by their path under runtime/ (as the C++ does);
# ORVANTA_SHADER_HEADERS lists them, so that a shader is compiled again when
# one changes.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)

function(orvanta_embed_shaders target)
  foreach(source IN LISTS ARGN)
    get_filename_component(file_name ${source} NAME)
    orvanta_embed_shader_variant(${target} ${source} ${file_name})
  endforeach()
endfunction()

# One shader source compiled under another name with preprocessor macros,
# so that variants of a shader share their source:
#   orvanta_embed_shader_variant(target shaders/a.frag a_deep.frag DEEP=1)
# makes <binary dir>/shaders/a_deep.frag.h holding spv_g_a_deep_frag.
function(orvanta_embed_shader_variant target source variant)
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  get_filename_component(stage ${variant} LAST_EXT)
  string(SUBSTRING ${stage} 1 -1 stage)
  string(REPLACE "." "_" symbol ${variant})
  set(defines)
  foreach(define IN LISTS ARGN)
    list(APPEND defines -D${define})
  endforeach()
  set(binary ${output_dir}/${variant}.spv)
  set(header ${output_dir}/${variant}.h)
  set(compile ${GLSLANG_VALIDATOR} -V --target-env vulkan1.0 --quiet -S ${stage} -I${PROJECT_SOURCE_DIR}/runtime ${defines})
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${compile} -o ${binary} ${source}
    COMMAND ${SPIRV_VAL} ${binary}
    COMMAND ${compile} --vn spv_g_${symbol} -o ${header} ${source}
    DEPENDS ${source} ${ORVANTA_SHADER_HEADERS}
    COMMENT "Compiling shader ${variant}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
