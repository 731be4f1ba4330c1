# Embeds every file under a templates/ folder at any depth of src/ into the library. Each file is
# reachable through zelvane::embedded_file("<subsystem path>/templates/<name>").
function(zelvane_embed_templates out_var src_root)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${src_root}/*")
  list(FILTER _files INCLUDE REGEX "/templates/")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/embedded_files.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -DSRC_ROOT=${src_root} -DOUT=${_out}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_generate.cmake"
    DEPENDS ${_files} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_generate.cmake"
    COMMENT "Embedding template files")
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()
