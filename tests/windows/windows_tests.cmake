# The tests of the Windows build (included from tests/CMakeLists.txt): the unit tests of the
# layers that need no Qt, as Windows programs run under Wine with the emulated backend, and the
# program that drives the windows backend for the tests through Wine's HID stack (those run
# from the Linux build: see tests/windows/CMakeLists.txt).

# Every program runs under Wine (the toolchain's emulator) in the prefix that the wine fixture
# makes for this run and removes at its end.
set(QUELLPAD_WINE_PREFIX_LINK ${CMAKE_BINARY_DIR}/wine-prefix)
set(QUELLPAD_WINE_ENVIRONMENT
    "WINEPREFIX=${QUELLPAD_WINE_PREFIX_LINK};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
add_test(NAME wine_prefix_start
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh start
                 ${QUELLPAD_WINE_PREFIX_LINK})
add_test(NAME wine_prefix_stop
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh stop
                 ${QUELLPAD_WINE_PREFIX_LINK})
set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# One ctest test per program (not per case): each Wine process costs a start of its own.
# GUI tests need Qt and are not built here.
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
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
                       ENVIRONMENT "${QUELLPAD_WINE_ENVIRONMENT}" TIMEOUT 300)
endfunction()

add_subdirectory(platform/common)
add_subdirectory(platform/emulated)
add_subdirectory(hid)
add_subdirectory(isp)
add_subdirectory(image)
add_subdirectory(update)
add_subdirectory(form)
add_subdirectory(pictures)
add_subdirectory(windows)
add_subdirectory(win32)
