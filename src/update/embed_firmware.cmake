# Writes the source that carries the four firmware texts into the updater, after
# verify_firmware has passed them:
#   cmake -DFOLDER=... -DOUTPUT=... -P embed_firmware.cmake
# Each text becomes one string literal. Whether a text is test firmware the updater reads off
# its content (update/test_firmware_mark.h), not off anything written here.
set(code "// Generated from ${FOLDER} by src/update/embed_firmware.cmake.\n")
string(APPEND code "#include <string_view>\n\nusing namespace std::string_view_literals;\n\n")
string(APPEND code "namespace firmware_texts {\n")
foreach(memo Memo5 Memo6 Memo2 Memo7)
  set(hex_file ${FOLDER}/${memo}.hex)
  file(READ ${hex_file} hex_text)
  # verify_firmware has let only record characters through, which also keeps the literal's
  # delimiter unique; checked again here because a literal must never be cut short.
  if(hex_text MATCHES "[^:0-9A-F\n]")
    message(FATAL_ERROR "${hex_file}: only upper-case Intel HEX records with LF line ends can be embedded")
  endif()
  string(APPEND code
         "extern constinit const std::string_view k${memo} = R\"hex(${hex_text})hex\"sv;\n")
endforeach()
string(APPEND code "}  // namespace firmware_texts\n")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${code}" @ONLY)
