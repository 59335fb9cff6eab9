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
  # The same sources give the same DLL: no link time in the PE header.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# No path of the machine that built it in any binary (file names of assertions, debug
# information): a release built in another folder is the same bytes.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>")
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" build_in_source)
if(NOT build_in_source)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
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

# The native programs and modules get the distribution's hardening (a stack protector, checked
# string functions, a read-only relocation table bound at load); the instrumented builds bring
# their own checks, which these would get in the way of. None of it touches arithmetic.
if(NOT WIN32 AND NOT VASTREL_TSAN AND NOT VASTREL_ASAN AND NOT VASTREL_FUZZ)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>"
                      "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# Our own targets link this for their warnings; third-party code (googletest) does not.
add_library(vastrel_warnings INTERFACE)
target_compile_options(vastrel_warnings INTERFACE -Wall -Wextra)
if(VASTREL_WERROR)
  target_compile_options(vastrel_warnings INTERFACE -Werror)
endif()
