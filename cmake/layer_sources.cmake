# The C and C++ files whose includes the layer check reads: every extension
# they use, in every folder that belongs to a layer. Shared by the check and
# by the build that runs it.
#   layer_sources(<root> <out-var> [CONFIGURE_DEPENDS])
function(layer_sources root out)
  set(patterns "")
  foreach(folder base platform tarvo plugin undo-extension engine src web)
    foreach(extension c cc cpp cxx c++ h hh hpp hxx h++ inc ipp tpp)
      list(APPEND patterns ${root}/${folder}/*.${extension})
    endforeach()
  endforeach()
  if(ARGN STREQUAL "CONFIGURE_DEPENDS")
    file(GLOB_RECURSE sources RELATIVE ${root} CONFIGURE_DEPENDS ${patterns})
  else()
    file(GLOB_RECURSE sources RELATIVE ${root} ${patterns})
  endif()
  list(FILTER sources EXCLUDE REGEX "(^|/)(node_modules|build)/")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
