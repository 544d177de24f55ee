# kor_add_program(<name> [STARTS_OFTEN] [LIBS <lib>...]): the targets of a
# program folder; STARTS_OFTEN links the C++ runtime into the program.
#   kor_<name>_lib  every *.cpp of the folder but main.cpp, the tests
#                   (*_test.cpp) and the fuzzers (*_fuzz.cpp, see fuzz/),
#                   linked PUBLIC with LIBS (an interface library if there
#                   are no such files);
#   <name>          main.cpp with that library, into bin/;
#   <name>_tests    the folder's tests in one binary (kor_add_tests).
# Test-only headers live in the folder's testing/, which no glob reaches.
function(kor_add_program name)
  cmake_parse_arguments(ARG "STARTS_OFTEN" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(lib kor_${name}_lib)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  list(REMOVE_ITEM sources ${tests} ${fuzzers} ${dir}/main.cpp "")
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_link_libraries(${lib} PUBLIC ${ARG_LIBS})
  else()
    add_library(${lib} INTERFACE)
    target_link_libraries(${lib} INTERFACE ${ARG_LIBS})
  endif()
  if(EXISTS ${dir}/main.cpp)
    add_executable(${name} ${dir}/main.cpp)
    target_link_libraries(${name} PRIVATE ${lib})
    if(KOR_STATIC_CXX_RUNTIME AND ARG_STARTS_OFTEN)
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
  if(tests)
    kor_add_tests(${name}_tests SOURCES ${tests} LIBS ${lib})
  endif()
endfunction()
