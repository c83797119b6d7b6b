# The conventions every tool a person may run follows: -h/--help prints the usage on stdout
# and succeeds, a wrong call prints it on stderr with status 2, and a missing folder is either
# created (an output folder) or named in one clear line, never left for the first file in it
# to fail on.
#   cmake -DGENERATOR=... -DHEXLOAD=... -DVERIFIER=... -DREPOSITORY_TEXTS=... -DSCRATCH=...
#         -P tool_conventions.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/a-file "not a folder\n")
set(missing ${SCRATCH}/missing/deeper)
# The scratch folder as it appears in a pattern: a checkout path may hold '+' or '.'.
string(REGEX REPLACE "([][+.*()^$?|{}])" "\\\\\\1" scratch "${SCRATCH}")

# expect(STATUS n [STDOUT regex] [STDERR regex] [NOT_STDERR regex] COMMAND program args...)
set(failures "")
function(expect)
  cmake_parse_arguments(PARSE_ARGV 0 case "" "STATUS;STDOUT;STDERR;NOT_STDERR" "COMMAND")
  execute_process(COMMAND ${case_COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  list(JOIN case_COMMAND " " call)
  set(problem "")
  if(NOT status STREQUAL case_STATUS)
    string(APPEND problem " status ${status}, expected ${case_STATUS};")
  endif()
  if(DEFINED case_STDOUT AND NOT out MATCHES "${case_STDOUT}")
    string(APPEND problem " stdout does not match '${case_STDOUT}';")
  endif()
  if(DEFINED case_STDERR AND NOT err MATCHES "${case_STDERR}")
    string(APPEND problem " stderr does not match '${case_STDERR}';")
  endif()
  if(DEFINED case_NOT_STDERR AND err MATCHES "${case_NOT_STDERR}")
    string(APPEND problem " stderr should not match '${case_NOT_STDERR}';")
  endif()
  if(problem)
    set(failures "${failures}${call}:${problem}\n  stdout: ${out}\n  stderr: ${err}\n"
        PARENT_SCOPE)
  else()
    message(STATUS "ok: ${call}")
  endif()
endfunction()

foreach(program GENERATOR HEXLOAD VERIFIER)
  get_filename_component(name ${${program}} NAME_WE)
  foreach(help -h --help)
    expect(STATUS 0 STDOUT "^usage: ${name} " COMMAND ${${program}} ${help})
  endforeach()
  # --help answers whatever else the line holds.
  expect(STATUS 0 STDOUT "^usage: ${name} " COMMAND ${${program}} ${missing} --help)
  expect(STATUS 2 STDERR "^usage: ${name} " COMMAND ${${program}})
endforeach()

# gen_firmware: wrong calls, the output folder made, and one that cannot be made.
expect(STATUS 2 STDERR "^usage: gen_firmware " COMMAND ${GENERATOR} --seed)
expect(STATUS 2 STDERR "^usage: gen_firmware " COMMAND ${GENERATOR} --seed x ${SCRATCH}/x)
expect(STATUS 2 STDERR "^usage: gen_firmware " COMMAND ${GENERATOR} --seed 18446744073709551616 ${SCRATCH}/x)
expect(STATUS 2 STDERR "^usage: gen_firmware " COMMAND ${GENERATOR} --sed 1 ${SCRATCH}/x)
expect(STATUS 2 STDERR "^usage: gen_firmware " COMMAND ${GENERATOR} ${SCRATCH}/x ${SCRATCH}/y)
expect(STATUS 0 COMMAND ${GENERATOR} ${missing})
expect(STATUS 1 STDERR "^gen_firmware: ${scratch}/a-file/sub: cannot create this folder"
       NOT_STDERR "Memo" COMMAND ${GENERATOR} ${SCRATCH}/a-file/sub)
expect(STATUS 1 STDERR "^gen_firmware: ${scratch}/a-file: " NOT_STDERR "Memo"
       COMMAND ${GENERATOR} ${SCRATCH}/a-file)

# quellpad-hexload: an OUT in a folder that is not there is named as such, before any read.
expect(STATUS 2 STDERR "the folder ${scratch}/nowhere does not exist"
       COMMAND ${HEXLOAD} ${REPOSITORY_TEXTS}/Memo5.hex ${SCRATCH}/nowhere/Memo5.bin)
expect(STATUS 2 STDERR "cannot read this file"
       COMMAND ${HEXLOAD} ${SCRATCH}/nowhere/Memo5.hex ${SCRATCH}/Memo5.bin)
expect(STATUS 0 COMMAND ${HEXLOAD} ${REPOSITORY_TEXTS}/Memo5.hex ${SCRATCH}/Memo5.bin)

# verify_firmware: a folder that is not there is one line naming it, not four unreadable texts;
# the folder gen_firmware just made passes.
expect(STATUS 2 STDERR "^verify_firmware: ${scratch}/nowhere: no such folder\n$"
       COMMAND ${VERIFIER} ${SCRATCH}/nowhere)
expect(STATUS 2 STDERR "^verify_firmware: ${scratch}/a-file: no such folder\n$"
       COMMAND ${VERIFIER} ${SCRATCH}/a-file)
expect(STATUS 0 COMMAND ${VERIFIER} ${missing})

if(failures)
  message(FATAL_ERROR "${failures}")
endif()

# The folder gen_firmware created holds the repository's texts byte for byte.
foreach(memo Memo5 Memo6 Memo2 Memo7)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${missing}/${memo}.hex
                          ${REPOSITORY_TEXTS}/${memo}.hex RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${missing}/${memo}.hex differs from the repository's text")
  endif()
endforeach()
