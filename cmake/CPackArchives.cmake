# Run by CPack on the packages it made (CPACK_POST_BUILD_SCRIPTS): the tarball and the zips are
# rewritten with sorted members and fixed times, owners and modes (cmake/canonical_archive.py).
# The Debian package needs nothing: CPack already sorts it and dates it by SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: scripts/package sets it from the last commit")
endif()
set(archives "${CPACK_PACKAGE_FILES}")
list(FILTER archives INCLUDE REGEX "\\.(tar\\.gz|zip)$")
if(archives)
  execute_process(COMMAND "${CPACK_VASTREL_PYTHON}" "${CPACK_VASTREL_SOURCE_DIR}/cmake/canonical_archive.py" ${archives}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
