# The codes of the catalogues the build carries, for the page's first stage, which carries none
# of their texts: web/first_stage_languages.h, written from po/LINGUAS as the catalogue is, and
# an interface library, quellpad_first_stage_languages, that finds it. Included where the first
# stage is built and where its choice is tested (tests/words, in every build).
if(TARGET quellpad_first_stage_languages)
  return()
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/po/LINGUAS first_linguas REGEX "^[^#]")
string(REGEX REPLACE "[ \t]+" ";" first_linguas "${first_linguas}")
set(first_codes "")
foreach(code IN LISTS first_linguas)
  string(APPEND first_codes "    \"${code}\",\n")
endforeach()
set(first_generated ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${first_generated}/web/first_stage_languages.h CONTENT
     "// Written by src/web/first_stage_languages.cmake from po/LINGUAS; not to be edited.
#pragma once

#include <string_view>

namespace first_stage {

// The codes of the catalogues the build carries, besides English.
inline constexpr std::string_view kCatalogues[] = {
${first_codes}};

}  // namespace first_stage
")
add_library(quellpad_first_stage_languages INTERFACE)
target_include_directories(quellpad_first_stage_languages INTERFACE ${first_generated})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/LINGUAS)
