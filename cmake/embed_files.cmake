# Turns files into a C++ source that holds their bytes, so a program can
# write them out without anything installed beside it.
#
#   cmake -DOUTPUT=file.cpp -DHEADER=name.h -DFILES="name=path|name=path" -P embed_files.cmake
#
# The source defines EMBEDDED_FILES and EMBEDDED_FILE_COUNT, declared in HEADER.
string(REPLACE "|" ";" entries "${FILES}")
set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path}: no such file, to embed as ${name}")
  endif()
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of a readable length.
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "// ${path}\nconst unsigned char file${index}[] = {\n${bytes}};\n")
  string(APPEND table "    {\"${name}\", file${index}, sizeof file${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by cmake/embed_files.cmake at build time; not to be edited.\n#include \"${HEADER}\"\n\nnamespace {\n\n${arrays}\n}  // namespace\n\nconst EmbeddedFile EMBEDDED_FILES[] = {\n${table}};\nconst std::size_t EMBEDDED_FILE_COUNT = ${index};\n")
# Only a changed source is rebuilt.
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
