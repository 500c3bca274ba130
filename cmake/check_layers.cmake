# Fails when a source file includes one of ours against the direction of the
# layers. Run by CTest (test "layers"):
#   cmake -DROOT=<source tree> -P cmake/check_layers.cmake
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
# and tools are not checked.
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

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/base/*.hpp ${ROOT}/base/*.cpp
  ${ROOT}/platform/*.hpp ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
  ${ROOT}/tarvo/*.hpp ${ROOT}/tarvo/*.cpp
  ${ROOT}/plugin/*.hpp ${ROOT}/plugin/*.cpp
  ${ROOT}/undo-extension/*.hpp ${ROOT}/undo-extension/*.cpp
  ${ROOT}/engine/*.hpp ${ROOT}/engine/*.cpp
  ${ROOT}/src/*.hpp ${ROOT}/src/*.cpp
  ${ROOT}/web/*.hpp ${ROOT}/web/*.cpp)
list(FILTER sources EXCLUDE REGEX "(^|/)(node_modules|build)/")

set(violations "")
set(checked 0)
foreach(source ${sources})
  layer_of("${source}" from)
  if(from STREQUAL "")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  get_filename_component(dir ${source} DIRECTORY)
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
    # Includes are written from the root; a bare name is a neighbour.
    if(NOT EXISTS ${ROOT}/${target} AND EXISTS ${ROOT}/${dir}/${target})
      set(target ${dir}/${target})
    endif()
    layer_of("${target}" to)
    if("${source} -> ${target}" IN_LIST exceptions)
      continue()
    endif()
    if(to STREQUAL "")
      if(NOT EXISTS ${ROOT}/${target})
        continue() # generated in the build tree, or a system header in quotes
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
message(STATUS "layers: ${checked} files, every include goes the right way")
