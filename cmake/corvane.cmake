# Shared helpers for the package folders.
#
# corvane_package(NAME [DEPS ...] [PKG ...] [LIBS ...])
#   A static library from every .cpp under the folder except tests/, bench/, tools/ and fuzz/.
#   PKG names pkg-config modules, LIBS plain link items.
# corvane_package_tests(NAME [LABEL label] [LOCK resource] [LIBS ...])
#   One GoogleTest binary from tests/*.cpp (recursively, tools/ excluded), registered with CTest and
#   labelled with the package name (LABEL, default NAME). LOCK names a resource the binary's tests
#   share (such as the one session bus), so ctest never runs two of them at once. The binary
#   precompiles GoogleTest, and finds its folders through base/tests/test_paths.h.
# corvane_package_bench(NAME)
#   One Google Benchmark binary from bench/*.cpp, built only by the `bench` target.
# corvane_package_fuzz(NAME [LIBS ...])
#   With CORVANE_FUZZ, one libFuzzer binary per fuzz/*.cpp (named after the file), in fuzz/ of the
#   build folder, built only by the `fuzz` target.

# The folders and programs the tests read, compiled into one small generated file instead of being
# defined on every test's compile line: the test objects then hold no path of this checkout, and a
# compiler cache shares them between checkouts.
configure_file(${CMAKE_SOURCE_DIR}/cmake/test_paths.cpp.in ${CMAKE_BINARY_DIR}/generated/test_paths.cpp.in @ONLY)
file(GENERATE
  OUTPUT ${CMAKE_BINARY_DIR}/generated/test_paths.cpp
  INPUT ${CMAKE_BINARY_DIR}/generated/test_paths.cpp.in)
add_library(corvane_test_paths STATIC ${CMAKE_BINARY_DIR}/generated/test_paths.cpp)
target_include_directories(corvane_test_paths PUBLIC ${CMAKE_SOURCE_DIR})

# Precompiled headers, named by angle brackets so that the generated header holds no path of this
# checkout. Parsing the standard headers below costs about three seconds of every compile, and
# GoogleTest (which brings most of them) five in every test; each target parses them once. A
# larger header costs more to load than it saves, so the tests precompile GoogleTest alone.
# Configure with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to check that every file compiles on its own
# includes.
set(corvane_std_pch
  <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <functional> <map> <memory> <optional>
  <set> <span> <string> <string_view> <unordered_map> <utility> <variant> <vector>)
set(corvane_test_pch <gtest/gtest.h>)
# A library with fewer sources than this compiles faster without a header of its own to precompile.
set(corvane_pch_min_sources 4)

function(corvane_package name)
  cmake_parse_arguments(P "" "" "DEPS;PKG;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/(tests|bench|tools|fuzz)/")
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  list(LENGTH srcs count)
  if(count GREATER_EQUAL corvane_pch_min_sources)
    target_precompile_headers(${name} PRIVATE ${corvane_std_pch})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(dep IN LISTS P_DEPS)
    target_link_libraries(${name} PUBLIC ${dep})
  endforeach()
  foreach(mod IN LISTS P_PKG)
    string(MAKE_C_IDENTIFIER "${mod}" id)
    if(NOT TARGET PkgConfig::${id})
      pkg_check_modules(${id} REQUIRED IMPORTED_TARGET GLOBAL ${mod})
    endif()
    target_link_libraries(${name} PUBLIC PkgConfig::${id})
  endforeach()
  if(P_LIBS)
    target_link_libraries(${name} PUBLIC ${P_LIBS})
  endif()
endfunction()

function(corvane_package_tests name)
  cmake_parse_arguments(P "" "LABEL;LOCK" "LIBS" ${ARGN})
  if(NOT P_LABEL)
    set(P_LABEL ${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/tools/")
  if(NOT srcs)
    return()
  endif()
  set(t ${P_LABEL}_tests)
  add_executable(${t} ${srcs})
  target_link_libraries(${t} PRIVATE ${name} ${P_LIBS} corvane_test_paths GTest::gtest GTest::gmock)
  target_precompile_headers(${t} PRIVATE ${corvane_test_pch})
  # Test code is mostly GoogleTest's macros and calls into the optimised libraries: at -O1 with line
  # tables it compiles in half the time of -O2 with full debug information and runs about as fast.
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${t} PRIVATE -O1 -g1)
  endif()
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/main.cpp)
    target_link_libraries(${t} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  include(GoogleTest)
  # Parameterised cases are named by index: printed parameter values can hold addresses.
  set(props LABELS ${P_LABEL})
  if(P_LOCK)
    list(APPEND props RESOURCE_LOCK ${P_LOCK})
  endif()
  gtest_discover_tests(${t}
    NO_PRETTY_VALUES
    PROPERTIES ${props}
    DISCOVERY_TIMEOUT 60)
endfunction()

function(corvane_package_bench name)
  if(NOT benchmark_FOUND)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_bench EXCLUDE_FROM_ALL ${srcs})
  target_link_libraries(${name}_bench PRIVATE ${name} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name}_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(NOT TARGET bench)
    add_custom_target(bench)
  endif()
  add_dependencies(bench ${name}_bench)
endfunction()

function(corvane_package_fuzz name)
  if(NOT CORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  if(NOT TARGET fuzz)
    add_custom_target(fuzz)
  endif()
  foreach(src IN LISTS srcs)
    get_filename_component(target ${src} NAME_WE)
    add_executable(${target} EXCLUDE_FROM_ALL ${src})
    target_link_libraries(${target} PRIVATE ${name} ${P_LIBS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_compile_definitions(${target} PRIVATE CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz ${target})
  endforeach()
endfunction()
