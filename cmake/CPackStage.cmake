# Run by CPack on the staged tree before it packs it (CPACK_PRE_BUILD_SCRIPTS):
# - every folder gets mode 0755: the install creates them as mkdir does, through the umask of
#   whoever runs it, and the packages must not depend on that;
# - the ELF files lose the compiler's identification (.comment), as the binaries of Debian's own
#   packages do; strip, which CPack runs, leaves it.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_SYMLINK "${path}")
    continue()
  elseif(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                     WORLD_EXECUTE)
  elseif(CPACK_VASTREL_OBJCOPY)
    file(READ "${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND "${CPACK_VASTREL_OBJCOPY}" --remove-section=.comment "${path}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()
