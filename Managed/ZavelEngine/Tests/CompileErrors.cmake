# cmake -DCXX=... -DROOT=... -DCASE=n -P CompileErrors.cmake: compiles CompileErrors.cxx with CASE=n;
# case 0 must compile, the others must fail with their message.
cmake_policy(SET CMP0007 NEW)
set(_expect
  "(compiles)"
  "hides the base class's virtual slot")
list(GET _expect ${CASE} _want)
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -Wno-invalid-offsetof -I${ROOT} -DCASE=${CASE}
                        ${ROOT}/Managed/ZavelEngine/Tests/CompileErrors.cxx
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
string(REPLACE "‘" "'" _err "${_err}")
string(REPLACE "’" "'" _err "${_err}")
if(CASE EQUAL 0)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "the correct declarations do not compile:\n${_err}")
  endif()
elseif(_rc EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiled; it must be refused (${_want})")
else()
  string(FIND "${_err}" "${_want}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "case ${CASE} failed without the message '${_want}':\n${_err}")
  endif()
endif()
