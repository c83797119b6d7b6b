# Makes the Windows packages of the window: a setup program (NSIS) and a portable .zip, both
# named with the version and, for a build that carries the test firmware, with "test". Signs
# the program, the setup program and its uninstaller when a certificate and key are given.
#   cmake -DPROGRAM=quellpad-updater.exe -DICON=... -DVERSION=3.0.0 -DTEST_FIRMWARE=ON|OFF
#         -DOUTPUT_DIR=... -DWORK_DIR=... -DMAKENSIS=... -DSTRIP=...
#         [-DSIGN_CERT=... -DSIGN_KEY=... -DOSSLSIGNCODE=...] -P make_package.cmake
# The build's target windows-package runs it; the tests run it too, with their own version and
# certificate.
cmake_minimum_required(VERSION 3.25)

foreach(input PROGRAM ICON VERSION OUTPUT_DIR WORK_DIR MAKENSIS STRIP SETUP_WORDS)
  if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
    message(FATAL_ERROR "make_package.cmake: ${input} is not given")
  endif()
endforeach()
foreach(file PROGRAM ICON)
  if(NOT EXISTS "${${file}}")
    message(FATAL_ERROR "${${file}}: no such file")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "Version '${VERSION}': the installed-programs list wants three numbers")
endif()

set(publisher "The Quellpad team")
set(product_name "Quellpad Updater")
set(file_stem "quellpad-updater-${VERSION}")
if(TEST_FIRMWARE)
  string(APPEND product_name " (test firmware)")
  string(APPEND file_stem "-test")
endif()

# Signing: both files or neither.
if(SIGN_CERT STREQUAL "" AND SIGN_KEY STREQUAL "")
  set(signing FALSE)
  message(STATUS "Quellpad: the Windows packages are not signed (no QUELLPAD_SIGN_CERT and QUELLPAD_SIGN_KEY)")
elseif(SIGN_CERT STREQUAL "" OR SIGN_KEY STREQUAL "")
  message(FATAL_ERROR "Signing needs both QUELLPAD_SIGN_CERT and QUELLPAD_SIGN_KEY")
else()
  foreach(file SIGN_CERT SIGN_KEY)
    if(NOT EXISTS "${${file}}")
      message(FATAL_ERROR "${file}: ${${file}}: no such file")
    endif()
  endforeach()
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode (Debian package osslsigncode)")
  endif()
  set(signing TRUE)
  set(sign_arguments -DCERT=${SIGN_CERT} -DKEY=${SIGN_KEY} -DOSSLSIGNCODE=${OSSLSIGNCODE}
                     "-DDESCRIPTION=${product_name}" -P ${CMAKE_CURRENT_LIST_DIR}/sign.cmake)
endif()

function(sign file)
  if(signing)
    execute_process(COMMAND ${CMAKE_COMMAND} -DFILE=${file} ${sign_arguments}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

# The program as it is shipped: without its debugging information, then signed.
set(stage "${WORK_DIR}/Quellpad Updater")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${stage}" "${OUTPUT_DIR}")
set(program "${stage}/quellpad-updater.exe")
execute_process(COMMAND "${STRIP}" --strip-debug -o "${program}" "${PROGRAM}"
                COMMAND_ERROR_IS_FATAL ANY)
sign("${program}")

# The portable .zip: the program in a folder of its own.
set(zip "${OUTPUT_DIR}/${file_stem}-portable.zip")
file(REMOVE "${zip}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${zip}" --format=zip "Quellpad Updater"
                WORKING_DIRECTORY "${WORK_DIR}" COMMAND_ERROR_IS_FATAL ANY)

# The setup program.
file(SIZE "${program}" program_size)
math(EXPR size_kb "(${program_size} + 1023) / 1024")
set(setup "${OUTPUT_DIR}/${file_stem}-setup.exe")
file(REMOVE "${setup}")
set(defines "-DPRODUCT_NAME=${product_name}" "-DVERSION=${VERSION}" "-DPUBLISHER=${publisher}"
            "-DPROGRAM=${program}" "-DICON=${ICON}" "-DOUTFILE=${setup}" "-DSIZE_KB=${size_kb}"
            "-DSETUP_WORDS=${SETUP_WORDS}")
if(signing)
  # makensis runs it through the shell, with %1 the uninstaller it has just written.
  set(sign_command "\"${CMAKE_COMMAND}\" -DFILE=\"%1\" \"-DCERT=${SIGN_CERT}\" \"-DKEY=${SIGN_KEY}\"")
  string(APPEND sign_command " \"-DOSSLSIGNCODE=${OSSLSIGNCODE}\" \"-DDESCRIPTION=${product_name}\"")
  string(APPEND sign_command " -P \"${CMAKE_CURRENT_LIST_DIR}/sign.cmake\"")
  list(APPEND defines "-DSIGN_UNINSTALLER=${sign_command}")
endif()
execute_process(COMMAND "${MAKENSIS}" -V2 -NOCD ${defines}
                        ${CMAKE_CURRENT_LIST_DIR}/quellpad-updater.nsi
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${setup}")
  message(FATAL_ERROR "makensis failed (${result})")
endif()
sign("${setup}")

foreach(made "${setup}" "${zip}")
  file(SIZE "${made}" size)
  message(STATUS "Quellpad: ${made} (${size} bytes)")
endforeach()
