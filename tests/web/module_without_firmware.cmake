# The page's module must not carry the firmware texts (the page fetches them after its first
# frame): no data record of any text may be in its wasm.
#   cmake -DWASM=quellpad.wasm -DFOLDER=<firmware folder> -P module_without_firmware.cmake
file(READ ${WASM} wasm HEX)
foreach(memo Memo5 Memo6 Memo2 Memo7)
  # A record from the middle of the text: the address records and the first lines are alike in
  # many texts, this one is the text's own.
  # Read as text: file(STRINGS) would otherwise turn an Intel HEX file into its bytes.
  file(STRINGS ${FOLDER}/${memo}.hex records NO_HEX_CONVERSION REGEX "^:10")
  list(LENGTH records count)
  if(count LESS 3)
    message(FATAL_ERROR "${FOLDER}/${memo}.hex: too few data records to look for")
  endif()
  math(EXPR middle "${count} / 2")
  list(GET records ${middle} record)
  string(HEX "${record}" record_hex)
  string(FIND "${wasm}" "${record_hex}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${WASM} carries ${memo}.hex (its record ${record})")
  endif()
endforeach()
message(STATUS "${WASM}: no firmware text")
