# Fails when a front end's folder includes a header of another front end: each window (and the
# terminal tool) reaches the others only through what they share (src/form, src/pictures,
# src/frontend and the layers below), never through one another's folders.
#
#   cmake -DSOURCE_DIR=<the src folder> -P front_ends_apart.cmake
#
# An include counts as the file it names seen from the including file's folder and from
# SOURCE_DIR (the project's include root), so "ui/x.h", "../ui/x.h" and <ui/x.h> are all
# caught; what names no front end's folder (system headers, the shared layers) is not. A front
# end that does not exist yet counts all the same: nothing may include it ahead.
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not given")
endif()
get_filename_component(source_dir "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${source_dir}")
  message(FATAL_ERROR "${source_dir}: not a folder")
endif()

set(front_ends ui win32 flash web)

# The front end whose folder `path` (absolute, normalised) lies in, or "" for none.
function(front_end_of path out)
  set(found "")
  foreach(front_end IN LISTS front_ends)
    string(FIND "${path}/" "${source_dir}/${front_end}/" at)
    if(at EQUAL 0)
      set(found ${front_end})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(crossings "")
set(files_scanned 0)
foreach(front_end IN LISTS front_ends)
  if(NOT IS_DIRECTORY "${source_dir}/${front_end}")
    continue()
  endif()
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
       "${source_dir}/${front_end}/*.h" "${source_dir}/${front_end}/*.hpp"
       "${source_dir}/${front_end}/*.c" "${source_dir}/${front_end}/*.cc"
       "${source_dir}/${front_end}/*.cpp" "${source_dir}/${front_end}/*.inc"
       "${source_dir}/${front_end}/*.mm" "${source_dir}/${front_end}/*.rc.in")
  list(SORT sources)
  foreach(source IN LISTS sources)
    math(EXPR files_scanned "${files_scanned} + 1")
    get_filename_component(folder "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" named "${line}")
      set(reached "")
      foreach(base "${folder}" "${source_dir}")
        get_filename_component(candidate "${named}" ABSOLUTE BASE_DIR "${base}")
        front_end_of("${candidate}" other)
        if(NOT other STREQUAL "" AND NOT other STREQUAL front_end)
          set(reached ${other})
        endif()
      endforeach()
      if(NOT reached STREQUAL "")
        file(RELATIVE_PATH shown "${source_dir}" "${source}")
        list(APPEND crossings "${shown}: includes \"${named}\", a header of ${reached}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(files_scanned EQUAL 0)
  message(FATAL_ERROR "no front end's sources under ${source_dir}")
endif()
if(crossings)
  list(LENGTH crossings count)
  list(JOIN crossings "\n  " shown)
  message(FATAL_ERROR "${count} include(s) from one front end into another:\n  ${shown}")
endif()
message(STATUS "${files_scanned} files of the front ends: none includes another front end")
