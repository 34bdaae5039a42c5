# hw_layer(<name> [DEPS targets...])
# One library per layer: every .cpp below src/<name> is a source, so adding a file needs no edit here.
function(hw_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(hw_${name} STATIC ${srcs})
    target_include_directories(hw_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(hw_${name} PUBLIC ${L_DEPS} Threads::Threads)
  else()
    add_library(hw_${name} INTERFACE)
    target_include_directories(hw_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(hw_${name} INTERFACE ${L_DEPS} Threads::Threads)
  endif()
  add_library(hourwick::${name} ALIAS hw_${name})
endfunction()

# hw_unit_tests(<name> [BOTH_BACKENDS] [DEPS targets...])
# One test program per layer from every *_test.cpp below tests/unit/<name>. BOTH_BACKENDS runs
# it a second time (test names ending in ".pg") with database "HW" on the PostgreSQL test cluster.
function(hw_unit_tests name)
  cmake_parse_arguments(T "BOTH_BACKENDS" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(unit_${name} ${srcs})
  target_include_directories(unit_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(unit_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(unit_${name} PRIVATE
    HOURWICK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HOURWICK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(unit_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "HOURWICK_TEST=1")
  if(T_BOTH_BACKENDS)
    gtest_discover_tests(unit_${name} TEST_SUFFIX .pg DISCOVERY_TIMEOUT 60 PROPERTIES
      ENVIRONMENT "HOURWICK_TEST=1"
      ENVIRONMENT_MODIFICATION "HOURWICK_TEST_PG_STATE=set:${CMAKE_BINARY_DIR}/pg-test.state"
      FIXTURES_REQUIRED pg_cluster)
  endif()
endfunction()
