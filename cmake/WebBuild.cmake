# The rest of the top level for the browser build (included from CMakeLists.txt), with Debian's
# emscripten (the web preset): the logic layers, the form and the webhid backend as one ES
# module for a page (src/web), and the layers' unit tests on the emulated backend, run by
# ctest under Node (the toolchain's emulator) as the Windows suite runs under Wine.

# emscripten's own tools are Node programs that need Debian's node-acorn; Node does not look
# in /usr/share/nodejs by itself. The preset sets NODE_PATH for every step.
if(NOT "$ENV{NODE_PATH}" MATCHES "/usr/share/nodejs")
  message(FATAL_ERROR "NODE_PATH must include /usr/share/nodejs for em++ (use the web preset)")
endif()

# googletest from Debian's sources, built with the programs (nothing is fetched). The module
# and the tests have no threads.
set(QUELLPAD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest's sources")
if(NOT EXISTS ${QUELLPAD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${QUELLPAD_GOOGLETEST_SOURCE}: no googletest sources (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${QUELLPAD_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The firmware texts are checked before they are embedded, on the build machine, by the
# checker built for it with its own compiler (as the Windows build does).
find_program(QUELLPAD_HOST_CXX NAMES c++ g++ REQUIRED)
set(QUELLPAD_VERIFY_FIRMWARE ${CMAKE_BINARY_DIR}/host/verify_firmware)
set(verify_sources
    ${PROJECT_SOURCE_DIR}/tools/verify_firmware.cpp
    ${PROJECT_SOURCE_DIR}/tools/firmware_check.cpp
    ${PROJECT_SOURCE_DIR}/src/image/intel_hex.cpp
    ${PROJECT_SOURCE_DIR}/src/core/pending_messages.cpp
    ${PROJECT_SOURCE_DIR}/src/update/hardware_variants.cpp
    ${PROJECT_SOURCE_DIR}/src/update/test_firmware_mark.cpp)
add_custom_command(
  OUTPUT ${QUELLPAD_VERIFY_FIRMWARE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${QUELLPAD_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR}/src
          -I${PROJECT_SOURCE_DIR}/tools ${verify_sources} -o ${QUELLPAD_VERIFY_FIRMWARE}
  DEPENDS ${verify_sources}
  COMMENT "Building verify_firmware for the build machine"
  VERBATIM)
add_custom_target(verify_firmware_host DEPENDS ${QUELLPAD_VERIFY_FIRMWARE})

enable_testing()
add_subdirectory(src)
add_subdirectory(tests)

# The speed bench's pages (bench/web), served from the top of this build as the tests' are.
foreach(page stream_clock.js stream_module.html stream_plain.html)
  configure_file(${PROJECT_SOURCE_DIR}/bench/web/${page} ${CMAKE_BINARY_DIR}/bench/web/${page}
                 COPYONLY)
endforeach()
