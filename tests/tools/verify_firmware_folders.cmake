# verify_firmware on whole folders (see CMakeLists.txt).
cmake_minimum_required(VERSION 3.25)
include(${MARK_RULE})

function(verify folder expected_status)
  execute_process(COMMAND ${VERIFIER} ${folder} RESULT_VARIABLE status OUTPUT_VARIABLE facts
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "verify_firmware ${folder}: status ${status}, expected ${expected_status}\n${errors}")
  endif()
  set(errors "${errors}" PARENT_SCOPE)
  set(facts "${facts}" PARENT_SCOPE)
endfunction()

# A folder that passes, with the texts named after it (Memo5.hex, ...; ALL for the four, none
# for none) test firmware: verify_firmware and the configure step's rule say so of each text,
# and the configure step takes the folder for test firmware when any one text is.
function(expect_marked folder)
  set(marked ${ARGN})
  if(marked STREQUAL "ALL")
    set(marked Memo5.hex Memo6.hex Memo2.hex Memo7.hex)
  endif()
  verify(${folder} 0)
  foreach(memo Memo5 Memo6 Memo2 Memo7)
    string(REGEX MATCH "(^|\n)${memo}\\.hex: [^\n]*" line "${facts}")
    if(NOT line)
      message(FATAL_ERROR "verify_firmware says nothing of ${memo}.hex:\n${facts}")
    endif()
    string(FIND "${line}" "TEST FIRMWARE" at)
    quellpad_is_test_firmware(${folder}/${memo}.hex configure_says)
    if(${memo}.hex IN_LIST marked AND (at EQUAL -1 OR NOT configure_says))
      message(FATAL_ERROR "${folder}/${memo}.hex is not taken for test firmware (configure step: ${configure_says}):\n${line}")
    elseif(NOT ${memo}.hex IN_LIST marked AND (NOT at EQUAL -1 OR configure_says))
      message(FATAL_ERROR "${folder}/${memo}.hex is taken for test firmware (configure step: ${configure_says}):\n${line}")
    endif()
  endforeach()
  quellpad_firmware_folder_verdict(${folder} is_test texts)
  if(marked)
    set(expected TRUE)
  else()
    set(expected FALSE)
  endif()
  if(NOT is_test STREQUAL expected OR NOT "${texts}" STREQUAL "${marked}")
    message(FATAL_ERROR "the configure step takes ${folder} for test firmware: ${is_test} "
                        "(marked: ${texts}), expected ${expected} (marked: ${marked})")
  endif()
  message(STATUS "${folder}:\n${facts}")
  set(facts "${facts}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
expect_marked(${REPOSITORY_TEXTS} ALL)

# Whatever the seed, the generator writes test firmware.
foreach(seed 1 7 4242 18446744073709551615)
  set(folder ${SCRATCH}/seed-${seed})
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${GENERATOR} --seed ${seed} ${folder} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gen_firmware --seed ${seed} failed")
  endif()
  expect_marked(${folder} ALL)
endforeach()

# Vendor-like texts build unmarked. Their byte sums differ from the variant table: the check
# shows them beside the expected checksum and lets them through.
function(write_vendor_like folder)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${VENDOR_LIKE} ${ARGN} ${folder} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "write_vendor_like_firmware ${ARGN} failed")
  endif()
endfunction()
write_vendor_like(${SCRATCH}/vendor-like)
expect_marked(${SCRATCH}/vendor-like)
if(NOT facts MATCHES "Memo5\\.hex: variant 8, 82316 bytes, byte sum 0x([0-9A-F]+). the boot loader is expected to report 0x2D7B\n")
  message(FATAL_ERROR "verify_firmware should show Memo5.hex's byte sum beside 0x2D7B:\n${facts}")
endif()
if(CMAKE_MATCH_1 STREQUAL "2D7B")
  message(FATAL_ERROR "the vendor-like Memo5.hex should not sum to the table's checksum:\n${facts}")
endif()

# One marked text beside three vendor-like ones: that one is test firmware, and so is the
# folder, as one such text is enough for the build to program something no controller can run.
write_vendor_like(${SCRATCH}/one-marked --mark-only Memo2.hex)
expect_marked(${SCRATCH}/one-marked Memo2.hex)

# The mark in records of another size, written from the top address down: both readers place
# its bytes alike. Without the mark the same layout is not test firmware.
write_vendor_like(${SCRATCH}/marked-7-byte-records-reversed --mark --record-bytes 7 --reverse)
expect_marked(${SCRATCH}/marked-7-byte-records-reversed ALL)
write_vendor_like(${SCRATCH}/7-byte-records-reversed --record-bytes 7 --reverse)
expect_marked(${SCRATCH}/7-byte-records-reversed)

# A folder of seed-7 texts with two faults: a data digit changed on line 100 of Memo6.hex (its
# record checksum no longer fits), and line 50 of Memo7.hex gone (a 16-byte gap).
set(other ${SCRATCH}/seed-7)
file(STRINGS ${other}/Memo6.hex memo6 NO_HEX_CONVERSION)
list(GET memo6 99 line)
string(SUBSTRING "${line}" 9 1 digit)
if(digit STREQUAL "0")
  set(other_digit 1)
else()
  set(other_digit 0)
endif()
string(REGEX REPLACE "^(.........)." "\\1${other_digit}" line "${line}")
list(REMOVE_AT memo6 99)
list(INSERT memo6 99 "${line}")
list(JOIN memo6 "\n" memo6)
file(WRITE ${other}/Memo6.hex "${memo6}\n")
file(STRINGS ${other}/Memo7.hex memo7 NO_HEX_CONVERSION)
list(REMOVE_AT memo7 49)
list(JOIN memo7 "\n" memo7)
file(WRITE ${other}/Memo7.hex "${memo7}\n")

verify(${other} 1)
foreach(expected "Memo6.hex:100: record checksum does not match"
                 "Memo7.hex:50: gap: no data from 0x300 to 0x30F")
  string(FIND "${errors}" "${other}/${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "verify_firmware did not say \"${expected}\":\n${errors}")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "${errors}")
list(LENGTH lines count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "verify_firmware should name the two faulty texts, once each:\n${errors}")
endif()
message(STATUS "${errors}")
