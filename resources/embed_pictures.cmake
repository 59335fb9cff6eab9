# Writes a C++ source holding the editor's PNGs as byte arrays, for builds that have no Windows
# resources to load them from. Run at build time with cmake -P, so no other tool is needed:
#
#   cmake -DOUTPUT=<file.cpp> -DPICTURE_DIR=<dir> -DPICTURES=<idName>=<file.png>,... -P <this>
#
# Each idName is one of the constants in resources/ids.h.

foreach(var OUTPUT PICTURE_DIR PICTURES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_pictures.cmake: ${var} is not set")
  endif()
endforeach()

# Sixteen bytes to a line keeps the generated file readable in a diff or a debugger.
set(byte_pattern "0x[0-9a-f][0-9a-f], ")
string(REPEAT "${byte_pattern}" 16 line_pattern)

set(arrays "")
set(cases "")
string(REPLACE "," ";" pictures "${PICTURES}")
foreach(entry IN LISTS pictures)
  string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "embed_pictures.cmake: bad entry '${entry}', expected idName=file.png")
  endif()
  set(id_name "${CMAKE_MATCH_1}")
  set(file "${PICTURE_DIR}/${CMAKE_MATCH_2}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "embed_pictures.cmake: ${file} does not exist")
  endif()

  # background.png -> kBackgroundPng
  get_filename_component(stem "${file}" NAME_WE)
  string(SUBSTRING "${stem}" 0 1 first)
  string(SUBSTRING "${stem}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(array "k${first}${rest}Png")

  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "embed_pictures.cmake: ${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  string(REGEX REPLACE "(${line_pattern})" "\\1\n" bytes "${bytes}")
  string(REGEX REPLACE " \n" "\n    " bytes "${bytes}")
  string(REGEX REPLACE "[ \n]+$" "" bytes "${bytes}")

  get_filename_component(file_name "${file}" NAME)
  string(APPEND arrays "// ${file_name}\nconst unsigned char ${array}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND cases "    case ${id_name}:\n      return {${array}, sizeof ${array}};\n")
endforeach()

set(source "// Generated at build time by resources/embed_pictures.cmake from the PNGs in resources/.
// Change the pictures (resources/make_art.py), not this file.

#include \"resources/embedded.h\"
#include \"resources/ids.h\"

namespace vastrel {
namespace {

${arrays}}  // namespace

EmbeddedResource findEmbeddedResource(int id) {
  switch (id) {
${cases}  }
  return {nullptr, 0};
}

}  // namespace vastrel
")

# Only touch the output when it changes, so an unchanged picture set does not recompile.
set(temporary "${OUTPUT}.tmp")
file(WRITE "${temporary}" "${source}")
file(COPY_FILE "${temporary}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${temporary}")
