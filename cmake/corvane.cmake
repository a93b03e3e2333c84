# Shared helpers for the package folders.
#
# corvane_package(NAME [DEPS ...] [PKG ...] [LIBS ...])
#   A static library from every .cpp under the folder except tests/, bench/, tools/ and fuzz/,
#   compiled in batches per folder (see CORVANE_UNITY below).
#   PKG names pkg-config modules, LIBS plain link items.
# corvane_package_tests(NAME [LABEL label] [LOCK resource] [LIBS ...])
#   One GoogleTest binary from tests/*.cpp (recursively, tools/ excluded, batched as the library),
#   registered with CTest and labelled with the package name (LABEL, default NAME). LOCK names a
#   resource the binary's tests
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

# Unity builds. Most of a compile is spent parsing the project's and the platform's headers, so the
# libraries and test binaries compile their sources in batches: one generated file per batch
# includes a few sources of one folder, and each batch parses the shared headers once. The batches
# are made per folder, in file-name order, CORVANE_UNITY_BATCH_SIZE files at a time, so a new file
# moves files between batches of its own folder only. The generated files live under unity/ of the
# build folder and name their sources relative to the top of the tree (found through its include
# folder), so they hold no path of this checkout and a compiler cache shares them between checkouts.
#
# The rule for authors (ARCHITECTURE.md, "Building"): a name private to a file (in an anonymous
# namespace, `static`, or a macro it defines) must be unique within the file's folder, since the
# file shares a translation unit with any file of that folder; `make check` lists the clashes
# (scripts/check-unity-names). A `using` at namespace scope reaches the files after it in the
# batch, and inside a package's namespace GoogleTest is `::testing::` (each package's tests have a
# `testing` namespace of their own). A clash shows as a redefinition or an ambiguous call "In file
# included from <build>/unity/<target>/<folder>_<n>.cpp", whose first line names the batch.
# Configure with -DCORVANE_UNITY=OFF to check that every file compiles on its own, as with the
# precompiled headers above.
option(CORVANE_UNITY "Compile the packages' sources in batches per folder (unity build)" ON)
set(CORVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# Sources that never share a translation unit, as regular expressions over their path in the tree
# (each with the reason). None today.
set(corvane_unity_alone)

# corvane_unity_sources(TARGET SOURCE...)
#   Adds the sources to TARGET: with CORVANE_UNITY, in generated batch files of the folder's files.
function(corvane_unity_sources target)
  set(srcs ${ARGN})
  if(NOT CORVANE_UNITY)
    target_sources(${target} PRIVATE ${srcs})
    return()
  endif()
  # GCC warns of a type that uses an anonymous namespace when that type is defined in an included
  # file, which every source is in a batch; in its own file the same code is silent.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/unity/${target})
  set(folders)
  set(alone)
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    set(skip OFF)
    foreach(pattern IN LISTS corvane_unity_alone)
      if(rel MATCHES "${pattern}")
        set(skip ON)
      endif()
    endforeach()
    get_filename_component(ext ${src} LAST_EXT)
    if(skip OR rel MATCHES "^\\.\\./" OR NOT ext STREQUAL ".cpp")
      list(APPEND alone ${src})
      continue()
    endif()
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" id)
    list(APPEND folders ${id})
    set(folder_${id} ${folder})
    list(APPEND files_${id} ${rel})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(batches)
  foreach(id IN LISTS folders)
    list(SORT files_${id})
    list(LENGTH files_${id} count)
    set(start 0)
    set(n 1)
    while(start LESS count)
      list(SUBLIST files_${id} ${start} ${CORVANE_UNITY_BATCH_SIZE} batch)
      list(LENGTH batch size)
      if(size EQUAL 1)
        list(APPEND alone ${CMAKE_SOURCE_DIR}/${batch})
      else()
        set(text "// Generated by cmake/corvane.cmake: batch ${n} of the sources of ${folder_${id}}/ in ${target}.\n")
        foreach(rel IN LISTS batch)
          string(APPEND text "#include \"${rel}\"\n")
        endforeach()
        set(out ${dir}/${id}_${n}.cpp)
        file(CONFIGURE OUTPUT ${out} CONTENT "${text}")
        list(APPEND batches ${out})
      endif()
      math(EXPR start "${start} + ${CORVANE_UNITY_BATCH_SIZE}")
      math(EXPR n "${n} + 1")
    endwhile()
  endforeach()
  # Batches of an earlier configuration that no longer exist.
  file(GLOB old ${dir}/*.cpp)
  foreach(file IN LISTS old)
    if(NOT file IN_LIST batches)
      file(REMOVE ${file})
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${batches} ${alone})
endfunction()

function(corvane_package name)
  cmake_parse_arguments(P "" "" "DEPS;PKG;LIBS" ${ARGN})
  # The folders left out are matched inside the package only: a checkout that lies in a folder
  # named like one of them still builds its libraries.
  file(GLOB_RECURSE rels CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER rels EXCLUDE REGEX "(^|/)(tests|bench|tools|fuzz)/")
  list(TRANSFORM rels PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC)
  corvane_unity_sources(${name} ${srcs})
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
  file(GLOB_RECURSE rels CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER rels EXCLUDE REGEX "^tests/tools/")
  list(TRANSFORM rels PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  if(NOT srcs)
    return()
  endif()
  set(t ${P_LABEL}_tests)
  add_executable(${t})
  corvane_unity_sources(${t} ${srcs})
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
