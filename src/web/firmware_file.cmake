# The page's firmware, after verify_firmware has passed the texts of FOLDER:
#   cmake -DFOLDER=... -DSITE_FILE=... -DSOURCE=... -P firmware_file.cmake
# writes SITE_FILE (firmware.hex.gz: the four texts one after the other, compressed with gzip
# at the highest level, the same bytes at every build) and SOURCE, the module's record of what
# it must receive (web/fetched_firmware.h): each text's name, size, SHA-256 and whether it is
# test firmware, by the rule of src/update/test_firmware.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../update/test_firmware.cmake)

get_filename_component(site_folder ${SITE_FILE} DIRECTORY)
get_filename_component(site_name ${SITE_FILE} NAME)
string(REGEX REPLACE "\\.gz$" "" joined_name ${site_name})
get_filename_component(source_folder ${SOURCE} DIRECTORY)
set(joined ${source_folder}/${joined_name})

set(code "// Generated from ${FOLDER} by src/web/firmware_file.cmake.\n")
string(APPEND code "#include \"web/fetched_firmware.h\"\n\nnamespace web_firmware {\n\n")
string(APPEND code "std::span<const ExpectedText> builtTexts() {\n")
string(APPEND code "  static constexpr ExpectedText kTexts[] = {\n")
file(WRITE ${joined} "")
foreach(memo Memo5 Memo6 Memo2 Memo7)
  set(hex_file ${FOLDER}/${memo}.hex)
  file(READ ${hex_file} hex_text)
  # As for the embedded texts: records only, so that the file holds exactly these bytes.
  if(hex_text MATCHES "[^:0-9A-F\n]")
    message(FATAL_ERROR "${hex_file}: only upper-case Intel HEX records with LF line ends can be served")
  endif()
  file(SIZE ${hex_file} size)
  file(SHA256 ${hex_file} digest)
  quellpad_is_test_firmware(${hex_file} is_test)
  if(is_test)
    set(is_test true)
  else()
    set(is_test false)
  endif()
  string(APPEND code "      {\"${memo}.hex\", ${size}, \"${digest}\", ${is_test}},\n")
  file(APPEND ${joined} "${hex_text}")
endforeach()
string(APPEND code "  };\n  return kTexts;\n}\n\n}  // namespace web_firmware\n")
file(CONFIGURE OUTPUT ${SOURCE} CONTENT "${code}" @ONLY)

file(MAKE_DIRECTORY ${site_folder})
file(REMOVE ${SITE_FILE})
# Archived from its own folder, so that the gzip header names the file alone.
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${source_folder} ${CMAKE_COMMAND}
                        -DIN=${joined_name} -DOUT=${SITE_FILE}
                        -P ${CMAKE_CURRENT_LIST_DIR}/../pictures/embed_words_pack.cmake
                RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "${SITE_FILE}: could not be packed")
endif()
