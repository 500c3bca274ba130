# Fails when a source file includes one of ours against the direction of the
# layers. Every build runs it (target "check_layers", which every target
# linking brindlewick_options waits for), so a wrong include fails the build:
#   cmake -DROOT=<source tree> [-DSTAMP=<file written on success>] -P cmake/check_layers.cmake
# Every C and C++ source and header is read; quoted and angle-bracket
# includes alike, each taken from the root or beside the including file and
# normalised, so that no "../" or <folder/...> form slips past.
#
# Layers, and what each may include besides itself:
#   base       base/: results, fatal errors, JSON, UTF-8, ASCII, bytes     -
#   platform   platform/clap, platform/cpu, platform/os: our declarations of the platform (CLAP ABI,
#              CPU) and the OS helpers                                      -
#   editor     platform/editor/: the editor's platform layer and its backends
#                                                                           base, platform
#   tarvo      tarvo/: the parameter model                                  base, platform
#   framework  plugin/src/framework/, undo-extension/                      editor, tarvo, base, platform
#   shell      plugin/src/shell/: the host-facing shell                     framework, editor, tarvo, base,
#                                                                           platform
#   engine     engine/: the engine core                                     platform
#   product    src/                                                         framework, editor, tarvo, base,
#                                                                           platform, engine, web
#   web        web/ (the embedded page)                                     platform
# The product's entry (src/entry.cpp) is the one place that ties the product
# to the shell: it may include plugin/src/shell/entry.hpp. Tests, benchmarks
# and tools are not checked. (The same table is in README.md, "Finding your way".)
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layers.cmake")
endif()

set(allowed_base base)
set(allowed_platform platform)
set(allowed_editor editor base platform)
set(allowed_tarvo tarvo base platform)
set(allowed_framework framework editor tarvo base platform)
set(allowed_shell shell framework editor tarvo base platform)
set(allowed_engine engine platform)
set(allowed_product product framework editor tarvo base platform engine web)
set(allowed_web web platform)

# The layer of a path relative to ROOT; "" for what is not checked.
function(layer_of path out)
  set(layer "")
  if(path MATCHES "(^|/)tests/")
    set(layer "")
  elseif(path MATCHES "^base/")
    set(layer base)
  elseif(path MATCHES "^platform/editor/")
    set(layer editor)
  elseif(path MATCHES "^platform/")
    set(layer platform)
  elseif(path MATCHES "^tarvo/")
    set(layer tarvo)
  elseif(path MATCHES "^plugin/src/framework/" OR path MATCHES "^undo-extension/")
    set(layer framework)
  elseif(path MATCHES "^plugin/src/shell/")
    set(layer shell)
  elseif(path MATCHES "^engine/")
    set(layer engine)
  elseif(path MATCHES "^src/")
    set(layer product)
  elseif(path MATCHES "^web/")
    set(layer web)
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(exceptions "src/entry.cpp -> plugin/src/shell/entry.hpp")

include(${CMAKE_CURRENT_LIST_DIR}/layer_sources.cmake)
layer_sources(${ROOT} sources)

# The path of `target` relative to ROOT, normalised: from the root when it is
# there, else beside `source`; "" when it lies outside the tree.
function(resolve_include source target out)
  get_filename_component(dir ${source} DIRECTORY)
  set(candidate ${target})
  if(NOT EXISTS ${ROOT}/${target} AND EXISTS ${ROOT}/${dir}/${target})
    set(candidate ${dir}/${target})
  endif()
  cmake_path(SET absolute NORMALIZE "${ROOT}/${candidate}")
  cmake_path(SET root NORMALIZE "${ROOT}/")
  cmake_path(IS_PREFIX root "${absolute}" NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH relative ${root} ${absolute})
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(include_pattern "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
set(violations "")
set(checked 0)
foreach(source ${sources})
  layer_of("${source}" from)
  if(from STREQUAL "")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${source} includes REGEX "${include_pattern}")
  foreach(line ${includes})
    string(REGEX MATCH "${include_pattern}" _ "${line}")
    set(quoted ${CMAKE_MATCH_1})
    set(written ${CMAKE_MATCH_2})
    resolve_include(${source} ${written} target)
    if(target STREQUAL "")
      if(quoted STREQUAL "\"")
        string(APPEND violations "  ${source}: includes ${written}, outside the source tree\n")
      endif()
      continue()
    endif()
    layer_of("${target}" to)
    if("${source} -> ${target}" IN_LIST exceptions)
      continue()
    endif()
    if(to STREQUAL "")
      if(NOT EXISTS ${ROOT}/${target})
        continue() # generated in the build tree, or a system header
      endif()
      string(APPEND violations "  ${source}: includes ${target}, which no ${from} file may use\n")
    elseif(NOT to IN_LIST allowed_${from})
      string(APPEND violations "  ${source}: includes ${target} (${from} -> ${to})\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the direction of the layers:\n${violations}"
                      "See cmake/check_layers.cmake for what each layer may include.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
message(STATUS "layers: ${checked} files, every include goes the right way")
