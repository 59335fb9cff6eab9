# Where `cmake --install` puts each product, with CMake's own conventions (GNUInstallDirs).
# Plug-ins go to the folders hosts search, lib/lv2 and lib/vst, not to the multiarch library
# folder: that is where Debian's own plug-in packages put theirs.
include(GNUInstallDirs)
set(VASTREL_INSTALL_LV2DIR lib/lv2)
set(VASTREL_INSTALL_VSTDIR lib/vst)
