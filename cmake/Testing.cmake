# GoogleTest built from Debian's source package with whatever compiler this build uses, so the
# same tests run natively and, through the cross-compiling emulator, as Windows code under wine.
enable_testing()
set(VASTREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${VASTREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The sanitizer build's reports must fail the test that shows them, leaks included: every check
# stops the program with a non-zero exit (abort, so a core or a debugger catches it), nothing is
# merely printed. The sanitizer runtimes read these variables in every process a test starts.
# Allocations are unwound in full (fast_unwind_on_malloc=0): system libraries keep no frame
# pointers, and a leak's stack must reach through them to say who asked. The leak check's only
# exceptions are in tests/support/lsan_suppressions.txt, each with its proof.
set(VASTREL_TEST_ENVIRONMENT "")
if(VASTREL_ASAN OR VASTREL_FUZZ)
  set(VASTREL_TEST_ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:check_initialization_order=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0"
      "UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan_suppressions.txt")
  # What a sanitizer prints when it finds something, for tests whose verdict is a pattern.
  set(VASTREL_SANITIZER_REPORT "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:")
endif()

# vastrel_test_environment(TEST VAR=value...): adds to a test's environment, keeping what the
# sanitizer build set.
function(vastrel_test_environment name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${ARGN})
endfunction()

# vastrel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2] [TIMEOUT s])
# One CTest entry per test program: under wine each start costs a second or two.
function(vastrel_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main vastrel_warnings)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(VASTREL_TEST_ENVIRONMENT)
    vastrel_test_environment(${name} ${VASTREL_TEST_ENVIRONMENT})
  endif()
endfunction()
