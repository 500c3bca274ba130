# Project-wide compile settings and helpers.

# Every target includes from the project root: "tarvo/src/...", "plugin/src/shell/...".
set(BRINDLEWICK_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

add_library(brindlewick_options INTERFACE)
target_include_directories(brindlewick_options INTERFACE ${BRINDLEWICK_ROOT})
target_compile_options(brindlewick_options INTERFACE
  -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>
  -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)

if(BRINDLEWICK_SANITIZE)
  add_compile_options(-fsanitize=${BRINDLEWICK_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${BRINDLEWICK_SANITIZE})
  # GCC's flow analysis gives false alarms on instrumented code (std::regex, std::function).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  if(BRINDLEWICK_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(BRINDLEWICK_FUZZ)
  # Coverage for libFuzzer in every library the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# brindlewick_plugin_module(<target> <exports map>)
# A .clap module in the build folder, linked as users get it: only the map's
# symbols visible, statically linked libraries' symbols kept to itself.
# libstdc++ is linked in (hosts may carry an older one) but the unwinder is
# the system's shared libgcc_s: a host's C++ exception unwinding through the
# module's frames must meet the unwinder it was raised with, or the module's
# own copy aborts in the middle of a catch.
function(brindlewick_plugin_module target exports)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} LINK_DEPENDS ${exports})
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,--exclude-libs,ALL)
  if(NOT BRINDLEWICK_SANITIZE)
    # A sanitized module takes its runtime from the sanitized executable that loads it.
    target_link_options(${target} PRIVATE -Wl,-z,defs -static-libstdc++)
  endif()
endfunction()

# brindlewick_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest executable registered with CTest. Label "cross_thread" marks
# the tests that the ThreadSanitizer build runs.
function(brindlewick_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE brindlewick_options GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# brindlewick_add_test_folder(<prefix> LIBS ...)
# One test binary from the folder's *_test.cpp files and one, labelled
# "cross_thread" for the ThreadSanitizer build, from its *_mt_test.cpp files.
function(brindlewick_add_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB mt_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mt_test.cpp)
  set(st_tests ${all_tests})
  if(mt_tests)
    list(REMOVE_ITEM st_tests ${mt_tests})
  endif()
  if(st_tests)
    brindlewick_add_test(${prefix}_tests SOURCES ${st_tests} LIBS ${ARG_LIBS})
  endif()
  if(mt_tests)
    brindlewick_add_test(${prefix}_mt_tests SOURCES ${mt_tests} LIBS ${ARG_LIBS} LABELS cross_thread)
  endif()
endfunction()
