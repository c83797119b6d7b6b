# Runs gen_firmware into a fresh directory and compares its output with the committed texts
# and with their digests (tools/gen_firmware.sha256): the generator must stay reproducible.
#   cmake -DGENERATOR=... -DOUTPUT_DIR=... -DCOMMITTED_DIR=... -DDIGESTS=... -P check_firmware_texts.cmake
file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})
execute_process(COMMAND ${GENERATOR} ${OUTPUT_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gen_firmware failed: ${status}")
endif()
foreach(memo Memo5 Memo6 Memo2 Memo7)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                          ${OUTPUT_DIR}/${memo}.hex ${COMMITTED_DIR}/${memo}.hex
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${memo}.hex differs from what gen_firmware writes")
  endif()
  file(SHA256 ${OUTPUT_DIR}/${memo}.hex digest)
  file(STRINGS ${DIGESTS} listed REGEX "^${digest}  ${memo}\\.hex$")
  if(NOT listed)
    message(FATAL_ERROR "${memo}.hex: its digest ${digest} is not in ${DIGESTS}")
  endif()
  message(STATUS "${memo}.hex: identical, digest listed")
endforeach()
