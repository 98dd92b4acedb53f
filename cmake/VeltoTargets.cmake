# Small helpers so every folder declares its targets the same way.

# velto_library(NAME DIR [DEPS ...]): one library from DIR/src/**.cpp with
# public headers in DIR/include. A folder without sources yet gives an
# interface target, so dependants can already name it.
function(velto_library name dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    if(EXISTS ${dir}/include)
      target_include_directories(${name} INTERFACE ${dir}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# velto_test(NAME SOURCES ... LIBS ... [LABELS ...]): one GoogleTest
# executable registered with CTest test by test.
function(velto_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # While several people work in one tree, a test list may land a moment
  # before its sources: skip it in development builds, fail in CI.
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      if(VELTO_WERROR)
        message(FATAL_ERROR "${name}: missing source ${src}")
      endif()
      message(WARNING "${name}: missing source ${src}; test skipped")
      add_custom_target(${name})  # so the folder's other lines still find it
      return()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELTO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  set(_labels ${T_LABELS})
  if(NOT _labels)
    set(_labels unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${_labels}" TIMEOUT 300)
endfunction()

# velto_tool(NAME SOURCES ... LIBS ...): a command-line tool in tools/.
function(velto_tool name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
endfunction()
