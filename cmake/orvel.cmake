# Warnings are errors in the project's own code (not in third-party headers, which are SYSTEM).
add_library(orvel_warnings INTERFACE)
target_compile_options(orvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough -Werror)
# GCC 12 reports standard-library copies as overflows at -O3 (GCC bugs 105651, 106199), and
# moved-from std::optional members as uninitialized under the sanitizers (GCC bug 80635):
# these checks are off for GCC rather than worked around in every caller.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(orvel_warnings INTERFACE
    -Wno-restrict -Wno-stringop-overflow -Wno-maybe-uninitialized)
endif()

# orvel_area(NAME DEPS...): one static library per folder of core/, from every .cpp in it.
function(orvel_area name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_library(orvel_${name} STATIC ${sources})
  target_include_directories(orvel_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(orvel_${name} PUBLIC ${ARGN} PRIVATE orvel_warnings)
  set_property(GLOBAL APPEND PROPERTY ORVEL_CORE_LIBRARIES orvel_${name})
endfunction()

# orvel_test_area(NAME DEPS...): one GoogleTest binary per folder of tests/. The tests named in
# ORVEL_OWN_NETWORK_TESTS_<NAME> (Suite.Test) run each in a network namespace of its own,
# through the launcher ORVEL_OWN_NETWORK.
function(orvel_test_area name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} GTest::gtest_main GTest::gmock orvel_warnings)
  set(own_network ${ORVEL_OWN_NETWORK_TESTS_${name}})
  if(NOT own_network)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
    return()
  endif()
  list(JOIN own_network ":" excluded)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${excluded}"
                       PROPERTIES LABELS ${name})
  foreach(test ${own_network})
    add_test(NAME ${test} COMMAND ${ORVEL_OWN_NETWORK} $<TARGET_FILE:${name}_tests>
                                  --gtest_filter=${test})
    set_tests_properties(${test} PROPERTIES LABELS ${name}
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endfunction()
