# Writes the words files of every language (words/*.words) as the programs carry them: each
# compressed (gzip, with no time nor system in its header, so that the same files always give
# the same bytes) into a C++ table, carried_words.inc.
#
#   cmake -DWORDS_DIR=... -DOUTPUT=.../carried_words.inc -DWORK_DIR=... -P embed_words.cmake
foreach(variable WORDS_DIR OUTPUT WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

file(GLOB files RELATIVE "${WORDS_DIR}" "${WORDS_DIR}/*.words")
list(SORT files)
file(MAKE_DIRECTORY "${WORK_DIR}")
set(arrays "")
set(table "")
foreach(file IN LISTS files)
  string(REGEX REPLACE "\\.words$" "" language "${file}")
  string(MAKE_C_IDENTIFIER "${language}" identifier)
  set(packed "${WORK_DIR}/${language}.words.gz")
  file(REMOVE "${packed}")
  # The archive's paths are relative: run from the words' folder.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E chdir "${WORDS_DIR}" ${CMAKE_COMMAND} -DIN=${file} -DOUT=${packed}
            -P "${CMAKE_CURRENT_LIST_DIR}/embed_words_pack.cmake"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${file} could not be compressed")
  endif()
  file(READ "${packed}" hex HEX)
  # gzip's header: bytes 4 to 7 the time, byte 9 the system: made the same everywhere.
  string(SUBSTRING "${hex}" 0 8 head)
  string(SUBSTRING "${hex}" 16 2 flags)
  string(SUBSTRING "${hex}" 20 -1 rest)
  set(hex "${head}00000000${flags}ff${rest}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "constexpr unsigned char kWords_${identifier}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {\"${language}\", kWords_${identifier}, sizeof kWords_${identifier}},\n")
endforeach()
# Appended rather than listed: the C++ text holds semicolons, CMake's list separator.
set(contents "// Written by embed_words.cmake from src/pictures/words; not to be edited.\n")
string(APPEND contents "${arrays}")
string(APPEND contents "constexpr CarriedWordsFile kCarriedWordsFiles[] = {\n${table}};\n")
# Written only when it changes, so that what includes it is not built again for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL contents)
  file(WRITE "${OUTPUT}" "${contents}")
endif()
