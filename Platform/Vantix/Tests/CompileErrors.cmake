# cmake -DCXX=... -DROOT=... -DCASE=n -P CompileErrors.cmake: compiles CompileErrors.cxx with CASE=n;
cmake_policy(SET CMP0007 NEW)
# case 0 must compile, the others must fail with their message.
set(_expect
  "(compiles)"
  "has no VANTIX_OBJECT of its own"
  "the parent must be the nearest managed base"
  "the signature differs from the base class's slot"
  "managed classes hold only managed references and plain values"
  "member named 'Price'"  # GCC: "has no member named", clang: "no member named"
  "has no VANTIX_OBJECT of its own"
  "returns another type than the interface slot's"
  "takes its parameters by value")
list(GET _expect ${CASE} _want)
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -Wno-invalid-offsetof -I${ROOT} -DCASE=${CASE}
                        ${ROOT}/Platform/Vantix/Tests/CompileErrors.cxx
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
