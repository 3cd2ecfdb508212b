# One static library per front-end component: sources are every .cpp under src/
# (recursively), public headers live in include/kiv/<component>/, tests are every
# *_test.cpp under tests/ linked into one gtest binary per component.
function(kiv_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(ARG_DEPS)
    if(srcs)
      target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
  endif()
  kiv_component_tests(${name})
endfunction()

function(kiv_component_tests name)
  if(NOT KIV_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest GTest::gtest_main GTest::gmock)
  # Helpers shared by every component's tests, such as the golden-file runner.
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name}_tests PRIVATE
    KIV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    KIV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
