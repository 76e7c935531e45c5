# ci_layer_library(NAME [SHARED] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): the library of one
# layer folder of src/, with src/ as include root and an alias ci::NAME. The programs' main.cpp
# files stay out of it.
function(ci_layer_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "ci_layer_library(${name}): no SOURCES")
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  add_library(ci::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# ci_test(NAME [OWN_MAIN] SOURCES ... [DEPS ...] [ENVIRONMENT VAR=VALUE] [LABEL NAME]): one
# GoogleTest program, its tests registered with ctest one by one. OWN_MAIN: the program brings its
# own main() instead of GoogleTest's. ENVIRONMENT takes a single variable: gtest_discover_tests
# splits a list given there into separate properties, so a second one would never reach the
# tests. LABEL marks every test of the program, for `ctest -L NAME`. A parameterised
# case is registered by the name its instantiation gives it (NO_PRETTY_VALUES), never with its
# parameter printed after the name.
function(ci_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "ENVIRONMENT;LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE CI_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             CI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_ENVIRONMENT AND ARG_LABEL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" LABELS "${ARG_LABEL}")
  elseif(ARG_ENVIRONMENT)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  elseif(ARG_LABEL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES LABELS "${ARG_LABEL}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  endif()
endfunction()
