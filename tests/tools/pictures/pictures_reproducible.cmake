# Draws the window's pictures again on a machine with no fonts at all (fontconfig given an
# empty configuration) and checks that the files are byte for byte those the build drew with
# the machine's fonts: the pictures do not depend on the fonts a machine has.
#
#   cmake -DTOOL=quellpad-draw-pictures -DBUILT_DIR=... -DWORK_DIR=... -P pictures_reproducible.cmake
foreach(variable TOOL BUILT_DIR WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/no-fonts")
file(WRITE "${WORK_DIR}/fonts.conf"
     "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig></fontconfig>\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${WORK_DIR}/fonts.conf
          QT_QPA_FONTDIR=${WORK_DIR}/no-fonts ASAN_OPTIONS=detect_leaks=0 "${TOOL}" "${WORK_DIR}"
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "quellpad-draw-pictures without fonts ended with ${status}:\n${errors}")
endif()

foreach(name drawn_pictures.bin drawn_pictures_index.inc)
  file(SHA256 "${BUILT_DIR}/${name}" built)
  file(SHA256 "${WORK_DIR}/${name}" again)
  if(NOT built STREQUAL again)
    message(FATAL_ERROR "${name} drawn without fonts (${again}) is not the build's (${built})")
  endif()
  message(STATUS "${name}: ${built} with and without fonts")
endforeach()
