# quellpad_is_test_firmware(FILE RESULT): sets RESULT to TRUE when the Intel HEX text FILE is
# test firmware, else FALSE. The rule is the updater's (update/test_firmware_mark.h, from which
# the mark is read): the data records place the 32-byte mark at the APROM start (address 0),
# later records over earlier ones. Used at configure time, where the build's own tools are not
# built yet. On every text that verify_firmware lets through (records only, upper case) it
# places the same bytes as the updater's reader; tests/tools checks that both say the same of
# every folder it tries.
set(QUELLPAD_TEST_FIRMWARE_MARK_HEADER ${CMAKE_CURRENT_LIST_DIR}/test_firmware_mark.h)

function(quellpad_is_test_firmware file result)
  file(STRINGS ${QUELLPAD_TEST_FIRMWARE_MARK_HEADER} mark_line
       REGEX "kTestFirmwareMark = \"[^\"]*\"")
  string(REGEX REPLACE ".*kTestFirmwareMark = \"([^\"]*)\".*" "\\1" mark "${mark_line}")
  string(LENGTH "${mark}" mark_length)
  if(NOT mark_length EQUAL 32)
    message(FATAL_ERROR "${QUELLPAD_TEST_FIRMWARE_MARK_HEADER}: no 32-character kTestFirmwareMark")
  endif()
  string(HEX "${mark}" mark_hex)
  string(TOUPPER "${mark_hex}" mark_hex)

  # The two hexadecimal digits placed at each of the first 32 addresses, "--" where none is.
  set(placed "")
  foreach(i RANGE 31)
    list(APPEND placed "--")
  endforeach()
  set(base 0)
  # Only the records that can matter: data records whose 16-bit address is below 0x20, the
  # address records (types 02 and 04) and the end-of-file record. Read as text: file(STRINGS)
  # would otherwise turn an Intel HEX file into its bytes.
  set(x "[0-9A-Fa-f]")
  file(STRINGS ${file} records NO_HEX_CONVERSION
       REGEX "^:${x}${x}00[01]${x}00|^:${x}${x}${x}${x}${x}${x}0[124]")
  foreach(record IN LISTS records)
    string(REGEX MATCH "^:(${x}${x})(${x}${x}${x}${x})(${x}${x})" header "${record}")
    set(type "${CMAKE_MATCH_3}")
    if(type STREQUAL "01")
      break()
    elseif(type STREQUAL "04" OR type STREQUAL "02")
      string(SUBSTRING "${record}" 9 4 word)
      if(type STREQUAL "04")
        math(EXPR base "0x${word} << 16")
      else()
        math(EXPR base "0x${word} << 4")
      endif()
    elseif(type STREQUAL "00")
      math(EXPR address "${base} + 0x${CMAKE_MATCH_2}")
      if(address LESS 32)
        math(EXPR count "0x${CMAKE_MATCH_1}")
        string(LENGTH "${record}" record_length)
        set(i 0)
        while(i LESS count AND address LESS 32)
          math(EXPR column "9 + 2 * ${i}")
          set(byte "00")  # digits beyond the line's end read as 0, as the reader reads them
          if(column LESS record_length)
            string(SUBSTRING "${record}" ${column} 2 byte)
            string(TOUPPER "${byte}" byte)
          endif()
          list(REMOVE_AT placed ${address})
          list(INSERT placed ${address} "${byte}")
          math(EXPR i "${i} + 1")
          math(EXPR address "${address} + 1")
        endwhile()
      endif()
    endif()
  endforeach()
  list(JOIN placed "" placed)
  if(placed STREQUAL mark_hex)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# quellpad_firmware_folder_verdict(FOLDER IS_TEST MARKED): sets MARKED to the names of the texts
# of FOLDER (Memo5.hex, Memo6.hex, Memo2.hex, Memo7.hex, in that order) that are test firmware,
# and IS_TEST to TRUE when there is any, else FALSE: one marked text makes the build a test
# build, whatever the other three are, as it does for the updater (carriesTestFirmware).
function(quellpad_firmware_folder_verdict folder is_test marked)
  set(texts)
  foreach(memo Memo5 Memo6 Memo2 Memo7)
    quellpad_is_test_firmware(${folder}/${memo}.hex text_is_test)
    if(text_is_test)
      list(APPEND texts ${memo}.hex)
    endif()
  endforeach()
  if(texts)
    set(${is_test} TRUE PARENT_SCOPE)
  else()
    set(${is_test} FALSE PARENT_SCOPE)
  endif()
  set(${marked} ${texts} PARENT_SCOPE)
endfunction()
