# The plug-in's identity for the files that are not C++ (the Windows version record, plug-in
# descriptions written at configure time): read from identity/identity.h, where the C++ code
# gets it, so every file shows the same name, vendor and version; and the parameters' scalar
# constants (the name of a fresh program) from engine/parameters.h in the same way. Each
# `inline constexpr <type> kSomeName... = <value>;` line with a quoted string or an integer
# becomes VASTREL_SOME_NAME; a value the files need and the header lacks stops the configure.
set(VASTREL_IDENTITY_HEADER ${CMAKE_CURRENT_LIST_DIR}/../identity/identity.h)
set(VASTREL_PARAMETERS_HEADER ${CMAKE_CURRENT_LIST_DIR}/../engine/parameters.h)
cmake_path(NORMAL_PATH VASTREL_IDENTITY_HEADER)
cmake_path(NORMAL_PATH VASTREL_PARAMETERS_HEADER)

foreach(header ${VASTREL_IDENTITY_HEADER} ${VASTREL_PARAMETERS_HEADER})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} constant_lines REGEX "^inline constexpr [a-z ]+ k[A-Za-z]+(\\[\\])? = (\"[^\"]*\"|-?[0-9]+)")
  foreach(line IN LISTS constant_lines)
    # file(STRINGS) keeps each line's semicolon (escaped); the value is what comes before it.
    if(NOT line MATCHES "k([A-Za-z]+)(\\[\\])? = (\"([^\"]*)\"|(-?[0-9]+))")
      continue()
    endif()
    set(value "${CMAKE_MATCH_4}${CMAKE_MATCH_5}")  # the string's text or the integer
    # kVendorVersion -> VENDOR_VERSION
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${CMAKE_MATCH_1}")
    string(TOUPPER "${name}" name)
    set(VASTREL_${name} "${value}")
  endforeach()
endforeach()

foreach(name UNIQUE_ID_TEXT EFFECT_NAME VENDOR_NAME VENDOR_VERSION COMPANY_NAME COPYRIGHT
             VERSION_MAJOR VERSION_MINOR VERSION_PATCH VERSION_BUILD)
  if(NOT DEFINED VASTREL_${name})
    message(FATAL_ERROR "identity/identity.h: no value for VASTREL_${name} (see the format its comment asks for)")
  endif()
endforeach()

set(VASTREL_VERSION "${VASTREL_VERSION_MAJOR}.${VASTREL_VERSION_MINOR}.${VASTREL_VERSION_PATCH}.${VASTREL_VERSION_BUILD}")
# The vendor version in the version record's notation: 1007 -> "1.007".
math(EXPR vendor_major "${VASTREL_VENDOR_VERSION} / 1000")
math(EXPR vendor_minor "${VASTREL_VENDOR_VERSION} % 1000 + 1000")
string(SUBSTRING "${vendor_minor}" 1 3 vendor_minor)
set(VASTREL_VENDOR_VERSION_TEXT "${vendor_major}.${vendor_minor}")
