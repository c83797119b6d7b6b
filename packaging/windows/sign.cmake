# Signs the Windows program FILE in place with an Authenticode signature (SHA-256, no
# timestamp: a timestamp needs a time-stamping server, which a build must not depend on).
#   cmake -DFILE=... -DCERT=... -DKEY=... -DOSSLSIGNCODE=... [-DDESCRIPTION=...] -P sign.cmake
# CERT is the code-signing certificate (PEM or DER, with its chain if it has one), KEY its
# private key (unencrypted).
foreach(input FILE CERT KEY OSSLSIGNCODE)
  if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
    message(FATAL_ERROR "sign.cmake: ${input} is not given")
  endif()
endforeach()
if(NOT DEFINED DESCRIPTION)
  set(DESCRIPTION "Quellpad Updater")
endif()

set(signed "${FILE}.signed")
file(REMOVE "${signed}")
execute_process(
  COMMAND "${OSSLSIGNCODE}" sign -certs "${CERT}" -key "${KEY}" -h sha256 -n "${DESCRIPTION}"
          -in "${FILE}" -out "${signed}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "Signing ${FILE} failed (${result}):\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
