# The rest of the top level for the Windows build (included from CMakeLists.txt).

# googletest from Debian's sources, built for Windows with the programs (nothing is fetched).
set(QUELLPAD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest's sources")
if(NOT EXISTS ${QUELLPAD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${QUELLPAD_GOOGLETEST_SOURCE}: no googletest sources (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QUELLPAD_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# (googletest defines GTest::gtest, GTest::gtest_main and GTest::gmock itself.)

# zlib for the window's PNG pictures (src/pictures/png_decode.cpp) and their tests: Debian's
# libz-mingw-w64-dev, the static library, so that every program stays one self-contained .exe.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The firmware texts are checked on the build machine before they are embedded.
include(${PROJECT_SOURCE_DIR}/cmake/HostFirmwareCheck.cmake)


# The window's pictures and its icon are drawn with Qt, which only the build machine has: a
# build of the project for the build machine (in host-tools/) makes the two drawing tools, and
# this build runs them. QUELLPAD_HOST_TOOLS_DIR names a build of the project for the build
# machine to take them from instead (e.g. build/dev), to save drawing them twice.
set(QUELLPAD_HOST_TOOLS_DIR "" CACHE PATH
    "A build of this project for the build machine with quellpad-draw-pictures and quellpad-icon-file (empty: built here)")
if(QUELLPAD_HOST_TOOLS_DIR STREQUAL "")
  include(ExternalProject)
  set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
  set(host_cache_arguments -DCMAKE_BUILD_TYPE=Release -DQUELLPAD_WARNINGS_AS_ERRORS=ON
                           -DQUELLPAD_FIRMWARE_DIR=)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND host_cache_arguments -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_tools_dir}
    CMAKE_ARGS ${host_cache_arguments}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools_dir} --target quellpad-draw-pictures
                  quellpad-icon-file
    BUILD_ALWAYS ON  # its own build knows what changed
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${host_tools_dir}/tools/pictures/quellpad-draw-pictures
                     ${host_tools_dir}/src/app/quellpad-icon-file
    STEP_TARGETS build)
  set(QUELLPAD_DRAW_PICTURES ${host_tools_dir}/tools/pictures/quellpad-draw-pictures)
  set(QUELLPAD_ICON_FILE ${host_tools_dir}/src/app/quellpad-icon-file)
  set(host_tools_depends host_tools)
else()
  set(QUELLPAD_DRAW_PICTURES ${QUELLPAD_HOST_TOOLS_DIR}/tools/pictures/quellpad-draw-pictures)
  set(QUELLPAD_ICON_FILE ${QUELLPAD_HOST_TOOLS_DIR}/src/app/quellpad-icon-file)
  set(host_tools_depends)
endif()

# The pictures as the Windows window carries them, and the pixels of those at 100 % as drawn,
# which a test compares with what the window decodes.
set(QUELLPAD_DRAWN_PICTURES_DIR ${CMAKE_BINARY_DIR}/drawn-pictures)
set(QUELLPAD_DRAWN_PIXELS ${QUELLPAD_DRAWN_PICTURES_DIR}/pictures_100.rgba)
add_custom_command(
  OUTPUT ${QUELLPAD_DRAWN_PICTURES_DIR}/drawn_pictures.bin
         ${QUELLPAD_DRAWN_PICTURES_DIR}/drawn_pictures_index.inc ${QUELLPAD_DRAWN_PIXELS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUELLPAD_DRAWN_PICTURES_DIR}
  COMMAND ${QUELLPAD_DRAW_PICTURES} ${QUELLPAD_DRAWN_PICTURES_DIR} ${QUELLPAD_DRAWN_PIXELS}
  DEPENDS ${host_tools_depends} ${QUELLPAD_DRAW_PICTURES}
  COMMENT "Drawing the window's pictures ahead (with the build machine's tool)"
  VERBATIM)
add_custom_target(drawn_pictures_files DEPENDS ${QUELLPAD_DRAWN_PICTURES_DIR}/drawn_pictures.bin
                  ${QUELLPAD_DRAWN_PICTURES_DIR}/drawn_pictures_index.inc ${QUELLPAD_DRAWN_PIXELS})
set(QUELLPAD_ICON ${CMAKE_BINARY_DIR}/quellpad-updater.ico)
add_custom_command(
  OUTPUT ${QUELLPAD_ICON}
  COMMAND ${QUELLPAD_ICON_FILE} ${QUELLPAD_ICON}
  DEPENDS ${host_tools_depends} ${QUELLPAD_ICON_FILE}
  COMMENT "Writing the updater's icon file (with the build machine's tool)"
  VERBATIM)
add_custom_target(icon_file DEPENDS ${QUELLPAD_ICON})

enable_testing()
add_subdirectory(src)
add_subdirectory(packaging/windows)
add_subdirectory(tests)
add_subdirectory(bench/startup/windows)
