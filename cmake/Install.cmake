# Where `cmake --install` puts each product, with CMake's own conventions (GNUInstallDirs and
# components). Plug-ins go to the folders hosts search, lib/lv2 and lib/vst, not to the
# multiarch library folder: that is where Debian's own plug-in packages put theirs. The Windows
# builds put the DLL and the notes at the top: the zip is what a user copies into a VST folder.
#
# Each product installs under a component and declares it with vastrel_install_component(), in
# the order the packages list them; the packages (cmake/Packaging.cmake) take every declared
# component, so a new module needs its install() rule, that call and its row in the staged
# install test (scripts/test-install) and nothing else.
# The documents' folder is named after the Debian package, vastrel, unless one was given.
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/vastrel CACHE PATH "Documentation folder (DATAROOTDIR/doc/vastrel)" FORCE)
endif()
include(GNUInstallDirs)
set(VASTREL_INSTALL_LV2DIR lib/lv2)
set(VASTREL_INSTALL_VSTDIR lib/vst)
set(VASTREL_INSTALL_CLAPDIR lib/clap)
if(WIN32)
  set(VASTREL_INSTALL_DOCDIR .)
else()
  set(VASTREL_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()
# Folders made by the install get these modes whatever the umask of the one who runs it, so an
# archive of the tree does not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# A loadable module is not a program: read-only for all, as Debian's policy wants of libraries.
set(VASTREL_MODULE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# vastrel_install_component(NAME [BINARIES target...]): NAME is part of every package of this
# build; the Debian package's Depends are computed from the shared-library needs of BINARIES.
function(vastrel_install_component name)
  cmake_parse_arguments(C "" "" "BINARIES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VASTREL_INSTALL_COMPONENTS ${name})
  foreach(target IN LISTS C_BINARIES)
    set_property(GLOBAL APPEND PROPERTY VASTREL_PACKAGE_BINARIES "$<TARGET_FILE:${target}>")
  endforeach()
endfunction()

# The notes every package carries: what it is, its licence, what changed.
install(FILES README.md DESTINATION ${VASTREL_INSTALL_DOCDIR} COMPONENT doc)
install(FILES LICENSE CHANGELOG.md DESTINATION ${VASTREL_INSTALL_DOCDIR} COMPONENT notices)
vastrel_install_component(doc)
vastrel_install_component(notices)
