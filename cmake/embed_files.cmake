# Turns files (the launcher's BMP images, qxpack web's page) into C++ byte arrays, run at build time:
#   cmake -DOUTPUT=file.cpp -DHEADER=assets/x.h -DNAMESPACE=qx "-DFILES=a.bmp=kA|b.bmp=kB" -P embed_files.cmake
# Each pair is FILE=ARRAY; ARRAY gets the bytes and ARRAYSize their count.
cmake_minimum_required(VERSION 3.16)
set(text "// Made by the build (cmake/embed_files.cmake); do not edit.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "|" ";" pairs "${FILES}")
# Twenty bytes a line keeps the file readable in an editor (CMake's expressions have no {n}).
string(REPEAT "0x[0-9a-f][0-9a-f]," 20 line_of_bytes)
foreach(pair IN LISTS pairs)
  string(REPLACE "=" ";" fields "${pair}")
  list(GET fields 0 path)
  list(GET fields 1 array)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${line_of_bytes})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "\nconst unsigned char ${array}[${size}] = {\n    ${bytes}\n};\n")
  string(APPEND text "const unsigned int ${array}Size = ${size};\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
