# Helpers for test targets. Every unit test joins the `unit_tests` target so
# the sanitizer build can build just those.
include(GoogleTest)
enable_testing()
add_custom_target(unit_tests)

# zelkor_unit_test(<name> SOURCES <files...> LIBS <targets...>)
function(zelkor_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zelkor_options GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  add_dependencies(unit_tests ${name})
endfunction()

# zelkor_fuzz_target(<name> SOURCES <files...> LIBS <targets...>)
# Built only in the clang fuzz build; `make test` runs each for a bounded time.
function(zelkor_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELKOR_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zelkor_options ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME ${name} COMMAND ${name} -max_total_time=20 -timeout=10 -rss_limit_mb=2048)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
