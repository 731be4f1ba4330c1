# The tree-sitter runtime and grammars, from the pinned npm packages under deps/
# (installed by scripts/install-deps), compiled into one static library.
set(ZELVANE_GRAMMARS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/deps/node_modules" CACHE PATH
    "Folder holding the installed tree-sitter npm packages")
set(_ts_runtime "${ZELVANE_GRAMMARS_DIR}/tree-sitter/vendor/tree-sitter/lib")
if(NOT EXISTS "${_ts_runtime}/src/lib.c")
  message(FATAL_ERROR "tree-sitter sources not found in ${ZELVANE_GRAMMARS_DIR}: run scripts/install-deps first")
endif()

# Each entry is the folder that holds a grammar's parser.c (and scanner.c where it has one).
set(_grammar_dirs
  tree-sitter-python/src
  tree-sitter-powershell/src
  tree-sitter-ruby/src
  tree-sitter-php/php/src
  @tree-sitter-grammars/tree-sitter-kotlin/src
  tree-sitter-c/src
  tree-sitter-c-sharp/src
  tree-sitter-go/src
  tree-sitter-java/src
  tree-sitter-swift/src
  tree-sitter-javascript/src
  tree-sitter-typescript/typescript/src
  tree-sitter-typescript/tsx/src)

set(_grammar_sources "${_ts_runtime}/src/lib.c")
foreach(dir IN LISTS _grammar_dirs)
  set(_src "${ZELVANE_GRAMMARS_DIR}/${dir}")
  if(NOT EXISTS "${_src}/parser.c")
    message(FATAL_ERROR "grammar sources missing: ${_src}/parser.c (run scripts/install-deps)")
  endif()
  list(APPEND _grammar_sources "${_src}/parser.c")
  if(EXISTS "${_src}/scanner.c")
    list(APPEND _grammar_sources "${_src}/scanner.c")
    # Shared scanner headers (as in PHP's common/) include "tree_sitter/..." of their grammar.
    set_source_files_properties("${_src}/scanner.c" PROPERTIES INCLUDE_DIRECTORIES "${_src}")
  endif()
endforeach()

# The walk of syntax trees reads the runtime's trees directly, so it is built beside the runtime.
list(APPEND _grammar_sources "${CMAKE_CURRENT_SOURCE_DIR}/src/syntax/tree_steps.c")
add_library(zelvane_grammars STATIC ${_grammar_sources})
set_target_properties(zelvane_grammars PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
# Generated parsers are large; optimise them the same way in every preset and keep them quiet.
# The program's allocator throws std::bad_alloc when memory runs out (src/syntax/grammar.cpp):
# the scanners allocate through it too, and every frame is built to let the exception pass.
target_compile_options(zelvane_grammars PRIVATE -O2 -g0 -w -fexceptions)
target_compile_definitions(zelvane_grammars PRIVATE _DEFAULT_SOURCE _POSIX_C_SOURCE=200112L
                           TREE_SITTER_REUSE_ALLOCATOR)
target_include_directories(zelvane_grammars PRIVATE "${_ts_runtime}/src"
                           PUBLIC "${_ts_runtime}/include")
