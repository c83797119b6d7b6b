# Runs PROGRAM OPTION with no display in its environment and checks its exit status and that
# EXPECTED is in what it printed. OPTION may hold several arguments, separated by commas.
string(REPLACE "," ";" OPTION "${OPTION}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM ${PROGRAM} ${OPTION}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "${PROGRAM} ${OPTION}: status ${status}, expected ${STATUS}\n${out}${err}")
endif()
string(FIND "${out}${err}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} ${OPTION} did not print \"${EXPECTED}\":\n${out}${err}")
endif()
