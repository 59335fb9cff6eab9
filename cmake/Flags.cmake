# Floating point is part of the behaviour: no contraction into fused multiply-adds, no fast-math,
# and on i686 SSE2 arithmetic instead of x87's 80-bit intermediates.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off;-fno-fast-math>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i686|i386|x86$")
  # Hosts may call in with a 4-byte-aligned stack.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msse2;-mfpmath=sse;-mstackrealign>")
endif()

if(WIN32)
  # Import only system DLLs: the C and C++ runtimes and winpthread go into the module.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
endif()

if(VASTREL_TSAN AND VASTREL_ASAN)
  message(FATAL_ERROR "VASTREL_TSAN and VASTREL_ASAN cannot be combined: build them apart")
endif()
# Test programs read VASTREL_SANITIZED to give their time limits the instrumented build's pace.
if(VASTREL_TSAN)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=thread;-g;-O1>")
  add_link_options(-fsanitize=thread)
  add_compile_definitions(VASTREL_SANITIZED)
endif()
# Every report stops the program (-fno-sanitize-recover), so a finding cannot scroll by in a log
# of a test that passes. float-cast-overflow is not part of "undefined" in GCC; a host's NaN or
# huge value converted to an integer is exactly the fault it catches.
if(VASTREL_ASAN)
  set(vastrel_asan_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                         -fno-omit-frame-pointer)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${vastrel_asan_flags};-g;-O1>")
  add_link_options(${vastrel_asan_flags})
  add_compile_definitions(VASTREL_SANITIZED)
endif()

if(VASTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VASTREL_FUZZ needs clang: libFuzzer is part of its runtime")
  endif()
  # Coverage for libFuzzer in every unit, so the plug-in's own code steers the inputs; the fuzzer
  # executable alone links libFuzzer's main. The first sanitizer report ends the run.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link,address,undefined;-fno-sanitize-recover=all;-fno-omit-frame-pointer;-g>")
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(VASTREL_SANITIZED)
endif()

# Our own targets link this for their warnings; third-party code (googletest) does not.
add_library(vastrel_warnings INTERFACE)
target_compile_options(vastrel_warnings INTERFACE -Wall -Wextra)
if(VASTREL_WERROR)
  target_compile_options(vastrel_warnings INTERFACE -Werror)
endif()
