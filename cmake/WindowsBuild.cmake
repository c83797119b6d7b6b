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

# The firmware texts are checked before they are embedded, on the build machine: the checker
# is built for it with its own compiler (the Windows build's programs run only under Wine).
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
add_subdirectory(packaging/windows)
add_subdirectory(tests)
