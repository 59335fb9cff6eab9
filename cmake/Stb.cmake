# stb (Debian's libstb-dev) is header-only and lives in /usr/include/stb, a folder the cross
# compilers do not search: one INTERFACE target names it for every build. Link it PRIVATE, so
# its headers (and their warnings, as a system folder) stay with the sources that use them.
find_path(VASTREL_STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH
          DOC "Folder holding the stb headers")
foreach(header stb_image.h stb_truetype.h stb_image_write.h)
  if(NOT VASTREL_STB_INCLUDE_DIR OR NOT EXISTS ${VASTREL_STB_INCLUDE_DIR}/${header})
    message(FATAL_ERROR "${header} not found; install libstb-dev")
  endif()
endforeach()
if(NOT TARGET vastrel_stb)
  add_library(vastrel_stb INTERFACE)
  target_include_directories(vastrel_stb SYSTEM INTERFACE ${VASTREL_STB_INCLUDE_DIR})
endif()
