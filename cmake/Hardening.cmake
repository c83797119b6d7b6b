# The hardening that Debian's own packages are built with: a strong stack protector,
# position-independent executables, full RELRO with immediate binding, and, in optimised
# builds, fortified C library calls (glibc checks them only when the code is optimised, and
# warns otherwise).
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(CMAKE_BUILD_TYPE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
