# The tests of the browser build (included from tests/CMakeLists.txt): the unit tests of the
# layers that need no Qt, built with emscripten and run under Node (the toolchain's emulator)
# on the emulated backend. Node's own file system stands in for the browser's, so that the
# tests that read the firmware texts and their fixtures find them where they are.

# One ctest test per program, as in the Windows suite. GUI tests need Qt and are not built.
function(quellpad_add_test name)
  cmake_parse_arguments(T "GUI" "BACKEND" "SOURCES;LIBS" ${ARGN})
  if(T_GUI)
    return()
  endif()
  if(NOT T_BACKEND)
    set(T_BACKEND emulated)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quellpad_platform_${T_BACKEND} GTest::gtest_main
                        GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test's memory grows with what it loads; NODERAWFS: the host's files, as they are. -O0
  # at the link: binaryen's optimisation of the whole program took some 7 s a program, and a
  # test program runs in well under a second without it (its objects are optimised as ever).
  # Compiled at start, synchronously: emscripten 3.1.6 would fetch() the .wasm by its path under
  # a Node that has fetch (18 and later), which refuses a path.
  target_link_options(${name} PRIVATE -O0 -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
                      -sWASM_ASYNC_COMPILATION=0)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS node TIMEOUT 300)
endfunction()

add_subdirectory(platform/common)
add_subdirectory(platform/emulated)
add_subdirectory(hid)
add_subdirectory(isp)
add_subdirectory(image)
add_subdirectory(update)
add_subdirectory(form)
# The page's language choice, under Node.
quellpad_add_test(page_language_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_language_test.cpp
                  ${PROJECT_SOURCE_DIR}/src/web/page_language.cpp LIBS quellpad_words)
target_link_libraries(page_language_test PRIVATE quellpad_first_stage_languages)

# The webhid backend's test program and the pages the Chromium tests load (served from the
# top of this build: /tests/web/probe.html, /tests/web/form.html, /src/web/quellpad.mjs).
add_executable(webhid_probe ${CMAKE_CURRENT_LIST_DIR}/webhid_probe.cpp)
target_link_libraries(webhid_probe PRIVATE quellpad_platform_webhid quellpad_logic)
set_target_properties(webhid_probe PROPERTIES SUFFIX ".mjs" RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_CURRENT_BINARY_DIR}/web)
target_link_options(webhid_probe PRIVATE -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createProbe
                    -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1)
foreach(page probe.html form.html)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page} ${CMAKE_CURRENT_BINARY_DIR}/web/${page} COPYONLY)
endforeach()

# The page's firmware file as the module receives it (src/web/fetched_firmware.h), with the
# module's own firmware source in place of the embedded one.
get_property(firmware_folder GLOBAL PROPERTY QUELLPAD_FIRMWARE_FOLDER)
quellpad_add_test(fetched_firmware_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fetched_firmware_test.cpp
                  LIBS quellpad_fetched_firmware quellpad_logic)
target_compile_definitions(fetched_firmware_test PRIVATE QUELLPAD_FIRMWARE_DIR="${firmware_folder}")
add_test(NAME module_carries_no_firmware
         COMMAND ${CMAKE_COMMAND} -DWASM=$<TARGET_FILE_DIR:quellpad>/quellpad.wasm
                 -DFOLDER=${firmware_folder} -P ${CMAKE_CURRENT_LIST_DIR}/module_without_firmware.cmake)
set_tests_properties(module_carries_no_firmware PROPERTIES LABELS node)

# The page's first stage, as the site serves it: its screen for what is granted, its language
# and the words it paints (under Node, against quellpad_first.mjs and its wasm).
find_program(QUELLPAD_NODE NAMES node nodejs)
if(QUELLPAD_NODE AND TARGET web_site)
  add_test(NAME first_stage_screens
           COMMAND ${QUELLPAD_NODE} ${CMAKE_CURRENT_LIST_DIR}/first_stage_test.mjs
                   ${CMAKE_BINARY_DIR}/site)
  set_tests_properties(first_stage_screens PROPERTIES LABELS node)
endif()
