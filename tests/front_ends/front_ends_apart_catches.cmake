# The scan of front_ends_apart.cmake fails on crossings and only on them: it is run over a small
# tree written here with one include of each kind that crosses (by the include root, by a
# relative path, in angle brackets, into a front end not there yet) beside includes that do
# not (a shared layer, the front end's own header, a system header, one in a comment).
#
#   cmake -DSCAN=front_ends_apart.cmake -DWORK_DIR=... -P front_ends_apart_catches.cmake
foreach(variable SCAN WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(src "${WORK_DIR}/src")
file(WRITE "${src}/ui/main_form.cpp"
     "#include \"ui/main_form.h\"\n#include \"pictures/drawn_pictures.h\"\n#include <QWidget>\n"
     "// #include \"win32/native_window.h\" (a comment names no header)\n")
file(WRITE "${src}/win32/native_window.cpp"
     "#include <windows.h>\n#include \"win32/native_window.h\"\n  #  include \"ui/pictures.h\"\n")
file(WRITE "${src}/win32/layout/place.h" "#include \"../../flash/session.h\"\n")
file(WRITE "${src}/flash/main.cpp" "#include <win32/dpi_scale.h>\n#include \"web/page.h\"\n")
file(WRITE "${src}/form/form.cpp" "#include \"ui/main_form.h\"\n")  # not a front end

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${src} -P ${SCAN}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the scan passed a tree with crossing includes:\n${output}")
endif()
set(expected
    "flash/main.cpp: includes \"win32/dpi_scale.h\", a header of win32"
    "flash/main.cpp: includes \"web/page.h\", a header of web"
    "win32/layout/place.h: includes \"../../flash/session.h\", a header of flash"
    "win32/native_window.cpp: includes \"ui/pictures.h\", a header of ui"
    "4 include(s) from one front end into another")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the scan did not report: ${line}\nIt said:\n${output}")
  endif()
endforeach()
foreach(innocent "main_form.cpp" "form.cpp" "windows.h" "native_window.h")
  string(FIND "${output}" "${innocent}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the scan reported ${innocent}, which crosses nothing:\n${output}")
  endif()
endforeach()

# With the crossings taken out the same tree passes.
file(REMOVE "${src}/win32/layout/place.h" "${src}/flash/main.cpp")
file(WRITE "${src}/win32/native_window.cpp" "#include <windows.h>\n#include \"win32/native_window.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${src} -P ${SCAN}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the scan failed a tree without crossings:\n${output}")
endif()
message(STATUS "the scan reports each crossing and nothing else")
