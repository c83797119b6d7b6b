# quellpad_is_test_firmware(FILE DIGESTS RESULT): sets RESULT to TRUE when FILE is byte for byte
# one of the texts that tools/gen_firmware writes (its SHA-256 is listed in DIGESTS, a file in
# sha256sum's format), else FALSE. Used at configure time and by embed_firmware.cmake.
function(quellpad_is_test_firmware file digests result)
  file(SHA256 ${file} digest)
  file(STRINGS ${digests} lines REGEX "^[0-9a-f]+  ")
  set(is_test FALSE)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" listed "${line}")
    if(listed STREQUAL digest)
      set(is_test TRUE)
    endif()
  endforeach()
  set(${result} ${is_test} PARENT_SCOPE)
endfunction()
