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
if(ZAVEL_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZAVEL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZAVEL_CCACHE})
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

# zavel_module(NAME [DEPS targets...] [EXTRA_SOURCES files...])
# A module is every .cpp/.c below the calling folder except its Tests/ folder; it is a
# static library named zavel_<NAME>. Files added to the folder join the module by themselves.
function(zavel_module NAME)
  cmake_parse_arguments(M "" "" "DEPS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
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
  if(ZAVEL_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Tests)
    zavel_tests(${NAME} DEPS zavel_${NAME})
  endif()
endfunction()

# zavel_tests(NAME [DEPS targets...]): one GoogleTest executable per module from its Tests/ folder.
function(zavel_tests NAME)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _tsrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp)
  if(NOT _tsrc)
    return()
  endif()
  add_executable(${NAME}_tests ${_tsrc})
  target_link_libraries(${NAME}_tests PRIVATE ${T_DEPS} zavel_test_support)
  gtest_discover_tests(${NAME}_tests DISCOVERY_MODE PRE_TEST
                       TEST_PREFIX "${NAME}." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
