# The Debian package's copyright (machine-readable format) and changelog, written from LICENSE
# and CHANGELOG.md so that they cannot disagree with them. LICENSE's copyright line must be the
# identity header's (the one the version record shows): the configure stops otherwise.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(GET license_lines 0 license_title)
if(NOT license_title STREQUAL "ISC License")
  message(FATAL_ERROR "LICENSE: expected the ISC licence, found \"${license_title}\"")
endif()
list(FIND license_lines "${VASTREL_COPYRIGHT}" copyright_index)
if(copyright_index EQUAL -1)
  message(FATAL_ERROR "LICENSE has no line \"${VASTREL_COPYRIGHT}\", the identity header's copyright")
endif()
string(REGEX REPLACE "^Copyright \\([Cc]\\) " "" copyright_holder "${VASTREL_COPYRIGHT}")

# The licence text after the copyright line, as a copyright file's License paragraph: every line
# indented by one space, an empty line as " .".
math(EXPR text_start "${copyright_index} + 1")
list(SUBLIST license_lines ${text_start} -1 license_text)
set(license_body "")
foreach(line IN LISTS license_text)
  if(line STREQUAL "")
    if(NOT license_body STREQUAL "")
      string(APPEND license_body " .\n")
    endif()
  else()
    string(APPEND license_body " ${line}\n")
  endif()
endforeach()

set(debian_docs ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${debian_docs}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${VASTREL_COMPANY_NAME}
Source: ${VASTREL_PLUGIN_URI}

Files: *
Copyright: ${copyright_holder}
License: ISC

License: ISC
${license_body}")

# CHANGELOG.md's releases ("## VERSION - YYYY-MM-DD" and "- " items) as Debian changelog
# entries, newest first, each signed by the maintainer on its release date.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_lines)
set(debian_changelog "")
set(entry "")
macro(close_entry)
  if(NOT entry STREQUAL "")
    execute_process(COMMAND date -u -R -d "${entry_date} 00:00:00 UTC" OUTPUT_VARIABLE entry_stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND debian_changelog "${entry}\n -- ${VASTREL_COMPANY_NAME}  ${entry_stamp}\n\n")
    set(entry "")
  endif()
endmacro()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9.]+) - ([0-9]+-[0-9]+-[0-9]+)$")
    close_entry()
    set(entry_date ${CMAKE_MATCH_2})
    set(entry "vastrel (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
  elseif(NOT entry STREQUAL "" AND line MATCHES "^- (.*)")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(NOT entry STREQUAL "" AND line MATCHES "^  (.*)")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
if(NOT debian_changelog MATCHES "^vastrel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "CHANGELOG.md: the newest release is not ${PROJECT_VERSION} (\"## ${PROJECT_VERSION} - DATE\")")
endif()
string(REGEX REPLACE "\n\n$" "\n" debian_changelog "${debian_changelog}")
file(WRITE ${debian_docs}/changelog "${debian_changelog}")
execute_process(COMMAND gzip -9nf ${debian_docs}/changelog COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${debian_docs}/copyright ${debian_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
