# Embeds every file under a templates/ folder at any depth of src/ into the library. Each file has
# an id in the generated header "base/template_ids.h" (`Template::k...`, named after its path
# without "templates/"), so a lookup of a template that does not exist fails to compile.
function(zelvane_embed_templates out_var src_root)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${src_root}/*")
  list(FILTER _files INCLUDE REGEX "/templates/")
  # A template run in place (a Python driver imported by hand) leaves its bytecode beside it.
  list(FILTER _files EXCLUDE REGEX "/__pycache__/")
  set(_gen "${CMAKE_CURRENT_BINARY_DIR}/generated")
  set(_out "${_gen}/embedded_files.cpp")
  # The ids depend only on the set of files, which a change of reruns this step through the glob.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSRC_ROOT=${src_root} -DHEADER=${_gen}/base/template_ids.h
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_generate.cmake"
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "generating the template ids failed")
  endif()
  # The files are also listed in a file rewritten only when the set changes: a renamed or moved
  # template keeps its old time, so without the list the embedded data would stay stale.
  set(_list "${_gen}/template_files.txt")
  string(REPLACE ";" "\n" _list_text "${_files}")
  set(_old_list_text "")
  if(EXISTS "${_list}")
    file(READ "${_list}" _old_list_text)
  endif()
  if(NOT _old_list_text STREQUAL _list_text)
    file(WRITE "${_list}" "${_list_text}")
  endif()
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -DSRC_ROOT=${src_root} -DOUT=${_out}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_generate.cmake"
    DEPENDS ${_files} "${_list}" "${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_generate.cmake"
    COMMENT "Embedding template files")
  set(${out_var} "${_out}" PARENT_SCOPE)
  set(${out_var}_INCLUDE "${_gen}" PARENT_SCOPE)
endfunction()
