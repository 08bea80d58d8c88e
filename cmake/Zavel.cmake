# Build types, tool detection and the helpers every module uses.

set(_zavel_common "-mcx16 -msse4.1 -fno-strict-aliasing")
set(CMAKE_C_FLAGS_DEV "-O1 -g1 ${_zavel_common}")
set(CMAKE_CXX_FLAGS_DEV "-O1 -g1 ${_zavel_common}")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG ${_zavel_common}")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG ${_zavel_common}")
set(_zavel_san "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_ASAN "-O1 -g ${_zavel_common} ${_zavel_san}")
set(CMAKE_CXX_FLAGS_ASAN "-O1 -g ${_zavel_common} ${_zavel_san}")
set(CMAKE_EXE_LINKER_FLAGS_ASAN "${_zavel_san}")
set(CMAKE_SHARED_LINKER_FLAGS_ASAN "${_zavel_san}")
set(_zavel_tsan "-fsanitize=thread -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS_TSAN "-O1 -g ${_zavel_common} ${_zavel_tsan}")
set(CMAKE_CXX_FLAGS_TSAN "-O1 -g ${_zavel_common} ${_zavel_tsan}")
set(CMAKE_EXE_LINKER_FLAGS_TSAN "${_zavel_tsan}")
set(CMAKE_SHARED_LINKER_FLAGS_TSAN "${_zavel_tsan}")
set(CMAKE_EXE_LINKER_FLAGS_DEV "")
set(CMAKE_SHARED_LINKER_FLAGS_DEV "")

# Warnings on every compiler; the ones that only ever mean a fault stop the build.
# Unused parameters are left out: overrides and stand-ins ignore parameters by design.
add_compile_options(-Wall -Wextra -Wno-unused-parameter
                    -Werror=return-type -Werror=uninitialized -Werror=format)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Werror=sometimes-uninitialized -Werror=conditional-uninitialized)
endif()
string(TOLOWER "${CMAKE_BUILD_TYPE}" _zavel_bt)
# A warning stops the dev builds, g++ and clang alike, and the release build, whose optimiser
# sees what -O1 does not (by the compiler launcher below, so the compile commands and the cache
# keys stay as they are). -DZAVEL_WERROR=OFF lets a build with warnings finish, to see them all
# at once.
option(ZAVEL_WERROR "Treat every warning as an error in the dev and release builds" ON)

# ccache hands the compiler sources relative to the build folder ("../../Runtime/..."); __FILE__
# reads from the repository root, as in a clone anywhere; the absolute form serves a build
# without ccache. ccache keys on a map option's name but not its value, so the values cost no
# hit across clones. (RELATIVE_PATH ends an ancestor with "/": a doubled slash matches nothing.)
file(RELATIVE_PATH _zavel_up ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" _zavel_up "${_zavel_up}")
if(_zavel_up)
  add_compile_options(-fmacro-prefix-map=${_zavel_up}/=)
endif()
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(_zavel_bt STREQUAL "asan" OR _zavel_bt STREQUAL "tsan")
  # The sanitizers need to see every allocation as the C library's.
  set(ZAVEL_SYSTEM_NEW_DELETE ON CACHE BOOL "" FORCE)
endif()
if(ZAVEL_SYSTEM_NEW_DELETE)
  add_compile_definitions(ZAVEL_SYSTEM_NEW_DELETE=1)
endif()
if(_zavel_bt STREQUAL "dev" OR _zavel_bt STREQUAL "asan" OR _zavel_bt STREQUAL "tsan")
  add_compile_definitions(ZAVEL_ASSERTS=1)
endif()

find_program(ZAVEL_CCACHE ccache)
set(_zavel_launcher)
if(ZAVEL_WERROR AND (_zavel_bt STREQUAL "dev" OR _zavel_bt STREQUAL "release"))
  list(APPEND _zavel_launcher ${CMAKE_SOURCE_DIR}/cmake/warnings_are_errors.sh)
endif()
if(ZAVEL_CCACHE)
  list(APPEND _zavel_launcher ${ZAVEL_CCACHE})
endif()
if(_zavel_launcher)
  set(CMAKE_C_COMPILER_LAUNCHER ${_zavel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_zavel_launcher})
endif()
find_program(ZAVEL_MOLD mold)
if(ZAVEL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

find_package(Threads REQUIRED)
if(ZAVEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Build speed. Every module and test program uses one precompiled header of the standard headers
# most sources include (test programs one with the test framework too), made once per build
# folder: g++'s precompiled headers are 70-110 MB each, too much to make one per target. A
# target or source opts out with NO_PCH or the source property SKIP_PRECOMPILE_HEADERS.
# Sources are compiled in batches of up to ZAVEL_UNITY_BATCH per compiler run (jumbo build).
# cmake/unity_groups.py forms the batches so that each file means what it means alone; a module
# whose sources do not compile together opts out with NO_UNITY, a single file with the source
# property SKIP_UNITY_BUILD_INCLUSION.
# Off until every build (dev, clang, asan, tsan, fuzz) has run its tests whole this way; turn it on
# for a folder with -DZAVEL_PCH=ON.
option(ZAVEL_PCH "Precompile the common headers" OFF)
# On for every build type: a cold build on two cores takes about half as long. -DZAVEL_UNITY=OFF
# compiles each source alone (to find a file that only compiles because of its batch).
option(ZAVEL_UNITY "Compile each module's sources in batches (jumbo build)" ON)
set(ZAVEL_UNITY_BATCH 8 CACHE STRING "Sources per batch of a jumbo build")
set(ZAVEL_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <functional> <limits> <map> <memory> <mutex> <new> <set> <string> <string_view>
    <thread> <type_traits> <unordered_map> <utility> <vector>)
find_program(ZAVEL_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZAVEL_PYTHON3)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(ZAVEL_PYTHON3 ${Python3_EXECUTABLE} CACHE FILEPATH "" FORCE)
endif()

if(ZAVEL_PCH)
  # A precompiled header is only used by sources compiled with the same predefined macros, and
  # the thread library's -pthread defines _REENTRANT: every target gets it, so all can share one.
  add_compile_options(-pthread)
  add_link_options(-pthread)
  set(_pch_stub ${CMAKE_BINARY_DIR}/zavel_pch_stub.cpp)
  file(CONFIGURE OUTPUT ${_pch_stub} CONTENT "// holds the shared precompiled header\n")
  add_library(zavel_pch OBJECT ${_pch_stub})
  target_precompile_headers(zavel_pch PRIVATE ${ZAVEL_PCH_HEADERS})
  if(ZAVEL_TESTS)
    add_library(zavel_pch_tests OBJECT ${_pch_stub})
    target_link_libraries(zavel_pch_tests PRIVATE GTest::gtest)
    target_precompile_headers(zavel_pch_tests PRIVATE ${ZAVEL_PCH_HEADERS} <gtest/gtest.h>)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Without it the precompiled header records its build time, and ccache cannot reuse it.
    foreach(_t zavel_pch zavel_pch_tests)
      if(TARGET ${_t})
        target_compile_options(${_t} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
      endif()
    endforeach()
  endif()
endif()

# zavel_build_speedups(TARGET [TESTS] [NO_PCH] [NO_UNITY]): the shared precompiled header and
# batches for a target whose sources are already listed.
function(zavel_build_speedups TARGET)
  cmake_parse_arguments(S "TESTS;NO_PCH;NO_UNITY" "" "" ${ARGN})
  if(ZAVEL_PCH AND NOT S_NO_PCH)
    if(S_TESTS)
      target_precompile_headers(${TARGET} REUSE_FROM zavel_pch_tests)
    else()
      target_precompile_headers(${TARGET} REUSE_FROM zavel_pch)
    endif()
  endif()
  if(ZAVEL_UNITY AND NOT S_NO_UNITY)
    get_target_property(_src ${TARGET} SOURCES)
    set(_abs)
    foreach(_s ${_src})
      get_filename_component(_a "${_s}" ABSOLUTE)
      if(_a MATCHES "\\.(cpp|cc|cxx)$" AND EXISTS "${_a}")
        get_source_file_property(_skip "${_a}" SKIP_UNITY_BUILD_INCLUSION)
        if(ZAVEL_FUZZ AND NOT _skip)
          # The batches are formed here, before zavel_fuzz_plain_coroutines marks these.
          file(STRINGS "${_a}" _co REGEX "co_(yield|await|return)")
          if(_co)
            set(_skip ON)
          endif()
        endif()
        if(NOT _skip)
          list(APPEND _abs "${_a}")
        endif()
      endif()
    endforeach()
    list(LENGTH _abs _n)
    if(_n LESS 2)
      return()
    endif()
    set(_list ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.batches)
    execute_process(COMMAND ${ZAVEL_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py
                            --batch ${ZAVEL_UNITY_BATCH} --out ${_list} ${_abs}
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "unity_groups.py failed for ${TARGET}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py)
    file(STRINGS ${_list} _lines)
    # The batch files are written here, not by CMake's unity build: CMake includes each source
    # by its absolute path, so a clone in another folder would miss the compiler cache. These
    # include each source by its path relative to the batch file, the same text in every clone.
    set(_batchdir ${CMAKE_CURRENT_BINARY_DIR}/Batches)
    set(_grouped)
    set(_groups)
    foreach(_l ${_lines})
      string(REGEX MATCH "^(.*)\\|([^|]*)$" _m "${_l}")
      if(CMAKE_MATCH_2)
        set(_g ${CMAKE_MATCH_2})
        file(RELATIVE_PATH _rel ${_batchdir} ${CMAKE_MATCH_1})
        string(APPEND _batch_${_g} "#include \"${_rel}\"\n")
        list(APPEND _groups ${_g})
        list(APPEND _grouped ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(NOT _grouped)
      return()
    endif()
    list(REMOVE_DUPLICATES _groups)
    file(RELATIVE_PATH _up ${CMAKE_BINARY_DIR} ${_batchdir})
    foreach(_g ${_groups})
      set(_bf ${_batchdir}/${TARGET}_${_g}.cxx)
      set(_text "/* generated: one compiler run for several sources */\n${_batch_${_g}}")
      set(_old "")
      if(EXISTS ${_bf})
        file(READ ${_bf} _old)
      endif()
      if(NOT _old STREQUAL _text)
        file(WRITE ${_bf} "${_text}")
      endif()
      target_sources(${TARGET} PRIVATE ${_bf})
    endforeach()
    set_source_files_properties(${_grouped} PROPERTIES HEADER_FILE_ONLY ON)
    # __FILE__ of a batched source reads "<batch folder>/../../x.cpp"; log lines show it from the
    # repository root like every other source.
    file(RELATIVE_PATH _root ${_batchdir} ${CMAKE_SOURCE_DIR})
    string(REGEX REPLACE "/$" "" _root "${_root}")
    target_compile_options(${TARGET} PRIVATE "-fmacro-prefix-map=${_up}/${_root}/=" "-fmacro-prefix-map=${_batchdir}/${_root}/=")
    # g++ takes every file of a batch after the first for a header and warns about its types.
    target_compile_options(${TARGET} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # An edit that puts a clash into a batch stops the build, and the next build runs CMake again.
    set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.batches.checked)
    add_custom_command(OUTPUT ${_stamp}
                       COMMAND ${ZAVEL_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py --check ${_list} --stamp ${_stamp}
                       DEPENDS ${_grouped} ${_list} ${CMAKE_SOURCE_DIR}/cmake/unity_groups.py
                       COMMENT "Checking the batches of ${TARGET}" VERBATIM)
    add_custom_target(${TARGET}_batches DEPENDS ${_stamp})
    add_dependencies(${TARGET} ${TARGET}_batches)
  endif()
endfunction()

# zavel_module(NAME [NO_PCH] [NO_UNITY] [MANAGED] [DEPS targets...] [EXTRA_SOURCES files...]
#              [TESTS_EXCLUDE files...])
# A module is every .cpp/.c below the calling folder except its Tests/ folder; it is a
# static library named zavel_<NAME>. Files added to the folder join the module by themselves.
# Its tests are Tests/ but for TESTS_EXCLUDE (files another test executable takes). MANAGED marks
# managed code (the managed engine API, the UI system, the game).
# zavel_fuzz_plain_coroutines(TARGET): clang 14's coverage tables cannot describe a coroutine's
# split frames ("Cannot represent a difference across sections"), so in the fuzz build the
# target's sources that hold coroutines compile without the fuzzer's coverage.
function(zavel_fuzz_plain_coroutines TARGET)
  if(NOT ZAVEL_FUZZ)
    return()
  endif()
  get_target_property(_srcs ${TARGET} SOURCES)
  foreach(_src ${_srcs})
    if(_src MATCHES "\\.cpp$" AND EXISTS "${_src}")
      file(STRINGS "${_src}" _co REGEX "co_(yield|await|return)")
      if(_co)
        # clang refuses a precompiled header made with other sanitizer options.
        set_source_files_properties("${_src}" PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link
                                    SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

function(zavel_module NAME)
  cmake_parse_arguments(M "NO_PCH;NO_UNITY;MANAGED" "" "DEPS;EXTRA_SOURCES;EXCLUDE;TESTS_EXCLUDE" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER _src EXCLUDE REGEX "/Tests/")
  foreach(_ex ${M_EXCLUDE})
    list(FILTER _src EXCLUDE REGEX "${_ex}")
  endforeach()
  if(NOT _src AND NOT M_EXTRA_SOURCES)
    # A module that has only headers so far still links as a library.
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/zavel_${NAME}_empty.cpp)
    file(WRITE ${_stub} "// no sources yet\n")
    set(_src ${_stub})
  endif()
  add_library(zavel_${NAME} STATIC ${_src} ${M_EXTRA_SOURCES})
  target_include_directories(zavel_${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zavel_${NAME} PUBLIC ${M_DEPS})
  if(M_MANAGED)
    # A managed stack trace (a log's, an exception's) names every method on the way: a call in
    # tail position would take its caller's frame from the stack (-O2 makes such calls jumps).
    target_compile_options(zavel_${NAME} PRIVATE -fno-optimize-sibling-calls)
  endif()
  set(_opts)
  foreach(_o NO_PCH NO_UNITY)
    if(M_${_o})
      list(APPEND _opts ${_o})
    endif()
  endforeach()
  zavel_build_speedups(zavel_${NAME} ${_opts})
  if(ZAVEL_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Tests)
    zavel_tests(${NAME} DEPS zavel_${NAME} ${_opts} EXCLUDE ${M_TESTS_EXCLUDE})
  endif()
endfunction()

# zavel_tests(NAME [NO_PCH] [NO_UNITY] [DEPS targets...] [SOURCES files...] [EXCLUDE files...]):
# one GoogleTest executable per module from its Tests/ folder, or from the SOURCES named (paths
# relative to the calling folder); EXCLUDE leaves files of the folder to another executable.
function(zavel_tests NAME)
  cmake_parse_arguments(T "NO_PCH;NO_UNITY" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(T_SOURCES)
    list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _tsrc)
  else()
    file(GLOB_RECURSE _tsrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp)
  endif()
  foreach(_ex ${T_EXCLUDE})
    list(REMOVE_ITEM _tsrc ${CMAKE_CURRENT_SOURCE_DIR}/${_ex})
  endforeach()
  if(NOT _tsrc)
    return()
  endif()
  add_executable(${NAME}_tests ${_tsrc})
  target_link_libraries(${NAME}_tests PRIVATE ${T_DEPS} zavel_test_support)
  set(_opts)
  foreach(_o NO_PCH NO_UNITY)
    if(T_${_o})
      list(APPEND _opts ${_o})
    endif()
  endforeach()
  zavel_build_speedups(${NAME}_tests TESTS ${_opts})
  # A case gets twenty minutes: the game's player-level cases play thousands of frames of the
  # city on a software rasteriser, which a loaded four-core machine stretched to ten.
  # A folder whose cases run players sets ZAVEL_TEST_COST, so CTest starts them first: a fresh
  # clone has no timings, and those long cases started last kept the run going alone.
  # The label tells a binary's cases from the rest (scripts, compile checks), which a whole run
  # of the binaries does not cover.
  set(_cost 0)
  if(DEFINED ZAVEL_TEST_COST)
    set(_cost ${ZAVEL_TEST_COST})
  endif()
  gtest_discover_tests(${NAME}_tests DISCOVERY_MODE PRE_TEST
                       TEST_PREFIX "${NAME}." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 1200 COST ${_cost} LABELS gtest)
  # tools/run-whole starts the costly binaries first on a clone that has no timings of its own.
  set_property(GLOBAL APPEND PROPERTY ZAVEL_TEST_BINARY_COSTS "${NAME}_tests ${_cost}")
endfunction()

# The cost of each test binary, one "NAME COST" a line, in the build folder's test-costs.txt.
function(_zavel_write_test_costs)
  get_property(_costs GLOBAL PROPERTY ZAVEL_TEST_BINARY_COSTS)
  list(JOIN _costs "\n" _text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test-costs.txt CONTENT "${_text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zavel_write_test_costs)
