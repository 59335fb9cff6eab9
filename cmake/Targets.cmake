# How our targets' code is built, each rule written once: the modules a host loads (Vastrel.so,
# Vastrel.dll, the LV2 binaries) and the kernels for wider instruction sets.
#
# Two plug-ins in one host must never share a symbol, and a host that unloads a module must get
# it unmapped: the module exports only its entry points, and nothing in it is a GNU unique
# symbol (one such symbol keeps the module mapped after dlclose and ties two plug-ins that
# share it). Static libraries linked into a module are hidden as a whole (--exclude-libs);
# objects linked into it directly are compiled for it (vastrel_module_code).

# vastrel_module_code(TARGET): compiles TARGET's sources as a module's own code, with hidden
# symbols and no GNU unique ones. For the module and for the object libraries linked into it.
function(vastrel_module_code target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    # clang makes no unique symbols and does not know the option.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  endif()
endfunction()

# vastrel_module(TARGET EXPORTS FILE): makes the shared library or module TARGET export only what
# FILE names: a version script on Linux, a module definition file on Windows. No undefined
# symbol is left for the host's process to resolve.
function(vastrel_module target)
  cmake_parse_arguments(M "" "EXPORTS" "" ${ARGN})
  if(NOT M_EXPORTS)
    message(FATAL_ERROR "vastrel_module(${target}): EXPORTS names no file")
  endif()
  cmake_path(ABSOLUTE_PATH M_EXPORTS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  vastrel_module_code(${target})
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(WIN32)
    target_sources(${target} PRIVATE ${M_EXPORTS})
  else()
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--version-script=${M_EXPORTS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${M_EXPORTS})
  endif()
endfunction()

# vastrel_isa_sources(ISA SOURCE...): compiles the sources (of the current folder) for a wider
# instruction set, avx2 or avx512. Only such kernels get one; everything else, the CPU check
# included, stays on the build's floor (SSE2), so a build loads and runs on any SSE2 processor
# and picks a kernel at run time. -mfma only for the fused multiply-adds of exact products
# (engine/simd/lanes.h); -ffp-contract=off keeps the compiler from fusing anything else.
function(vastrel_isa_sources isa)
  if(isa STREQUAL "avx2")
    set(flags -mavx2 -mfma)
  elseif(isa STREQUAL "avx512")
    set(flags -mavx512f -mavx2)
  else()
    message(FATAL_ERROR "vastrel_isa_sources: unknown instruction set ${isa} (avx2, avx512)")
  endif()
  if(WIN32)
    # The Windows x64 ABI keeps the stack 16-byte aligned and GCC cannot align its 32- and
    # 64-byte spills beyond that there; unaligned moves cost nothing on CPUs that have AVX at all.
    list(APPEND flags -Wa,-muse-unaligned-vector-move)
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
