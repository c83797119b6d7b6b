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

# The firmware texts are checked on the build machine before they are embedded.
include(${PROJECT_SOURCE_DIR}/cmake/HostFirmwareCheck.cmake)

enable_testing()
add_subdirectory(src)
add_subdirectory(tests)

# The speed bench's pages (bench/web), served from the top of this build as the tests' are.
foreach(page stream_clock.js stream_module.html stream_plain.html startup_bare.html)
  configure_file(${PROJECT_SOURCE_DIR}/bench/web/${page} ${CMAKE_BINARY_DIR}/bench/web/${page}
                 COPYONLY)
endforeach()
# The start-up bench's bare page shows the page's ground picture at scale 100, a file of its own.
if(TARGET web_site)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/bench/web/startup_ground.png
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/site/pictures/100/1.png
            ${CMAKE_BINARY_DIR}/bench/web/startup_ground.png
    DEPENDS web_site ${CMAKE_BINARY_DIR}/site/pictures.js
    VERBATIM)
  add_custom_target(bench_pages ALL DEPENDS ${CMAKE_BINARY_DIR}/bench/web/startup_ground.png)
endif()
