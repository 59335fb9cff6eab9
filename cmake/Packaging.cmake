# The release packages, made by CPack from what `cmake --install` puts in place (scripts/package
# runs it for each release preset): the Linux build gives a Debian package and a tarball of the
# same tree, each Windows build a zip. One version for all, the identity header's.
#
# Every component declared with vastrel_install_component() goes into every package of the
# build, in one package (no per-component packages). The Debian package takes its copyright and
# changelog in Debian's own formats instead of LICENSE and CHANGELOG.md (cmake/CPackOptions.cmake.in).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${VASTREL_VENDOR_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VASTREL_COMPANY_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo widener audio plug-in (LV2, VST, CLAP) with an offline renderer")
# Lines of at most 80 columns, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vastrel widens a stereo mix and leaves its mono sum alone: it runs the sum\n"
    "L+R through four slowly modulated fractional delay lines and adds the\n"
    "result to the left channel while subtracting it from the right, so the mix\n"
    "stays mono-compatible. Three automatable parameters (on/off, Size,\n"
    "Dry/Wet), eight programs and a small fixed-size editor.\n"
    ".\n"
    "This package holds the LV2 bundle, with its X11 editor, the Linux VST 2.4\n"
    "plug-in and the CLAP plug-in, each where hosts look for it, and\n"
    "vastrel-render, which renders WAV, RF64, AIFF and FLAC files through the\n"
    "plug-in and reports what the widening did to the stereo field and its\n"
    "loudness.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${VASTREL_PLUGIN_URI})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Stripped binaries. Not the DLLs, which the Windows release builds link stripped already (-s):
# strip would write a new PE time stamp into them.
if(WIN32)
  set(CPACK_STRIP_FILES OFF)
else()
  set(CPACK_STRIP_FILES ON)
endif()
# Byte for byte the same packages from any checkout: see the two scripts.
set(CPACK_VASTREL_PYTHON ${Python3_EXECUTABLE})
set(CPACK_VASTREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
if(NOT WIN32)
  set(CPACK_VASTREL_OBJCOPY ${CMAKE_OBJCOPY})
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackStage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackArchives.cmake)
set(CPACK_SOURCE_GENERATOR "")

get_property(VASTREL_PACKAGE_COMPONENTS GLOBAL PROPERTY VASTREL_INSTALL_COMPONENTS)
set(CPACK_COMPONENTS_ALL ${VASTREL_PACKAGE_COMPONENTS})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The archives hold the whole `cmake --install` tree in one folder named like the archive.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(VASTREL_PACKAGE_PLATFORM win32)
  else()
    set(VASTREL_PACKAGE_PLATFORM win64)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  set(VASTREL_PACKAGE_PLATFORM linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${VASTREL_PACKAGE_PLATFORM})
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})

# Debian: the package's own name, fields and documents.
set(CPACK_DEBIAN_PACKAGE_NAME vastrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VASTREL_COMPANY_NAME})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VASTREL_PLUGIN_URI})
# Depends from the binaries' shared-library needs: dpkg-shlibdeps over the packaged binaries, run
# from CPackOptions.cmake. Not CPack's own SHLIBDEPS: with it, CPack adds maintainer scripts
# that run ldconfig for any shared object under /usr/lib, which plug-ins are not. The X11
# editors open libxcb themselves when first shown and the texts are laid out for Liberation
# Sans: recommended, not needed.
get_property(VASTREL_PACKAGE_BINARIES GLOBAL PROPERTY VASTREL_PACKAGE_BINARIES)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcb1, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 1)

if(NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
endif()

set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in ${PROJECT_BINARY_DIR}/CPackOptions.cmake.in @ONLY)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} INPUT ${PROJECT_BINARY_DIR}/CPackOptions.cmake.in)
include(CPack)
