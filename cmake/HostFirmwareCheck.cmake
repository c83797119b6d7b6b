# The firmware texts are checked before they are embedded, on the build machine: for a build
# whose programs do not run here (Windows: only under Wine; the browser: only under Node), the
# checker is built for the build machine with its own compiler. Included by WindowsBuild.cmake
# and WebBuild.cmake; sets QUELLPAD_VERIFY_FIRMWARE and the target verify_firmware_host.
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
