# Run by CPack once it has installed the Windows files in its staging folder, before it zips
# them: when cpack's environment names a certificate, signs ombrix-server.exe with Authenticode
# (osslsigncode), so that the zip holds the signed program.
#   AUTHENTICODE_PFX            the certificate with its private key, a PKCS#12 file (.p12, .pfx)
#   AUTHENTICODE_PASSWORD_FILE  a file holding its password (read by osslsigncode -readpass, so
#                               the password is never on a command line)
#   AUTHENTICODE_TIMESTAMP_URL  an RFC 3161 time-stamping server, asked only when set
# One copy is signed, then put in both places (the bare .exe and the bundle's), so that the two
# stay the same bytes even with a time stamp. Taking the signature off must give back the very
# bytes that were built, which a reproducible build can be compared with: checked here, before
# anything is zipped.
set(pfx "$ENV{AUTHENTICODE_PFX}")
if(pfx STREQUAL "")
  return()
endif()
find_program(OSSLSIGNCODE osslsigncode)
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "AUTHENTICODE_PFX is set, but osslsigncode is not installed")
endif()
foreach(variable AUTHENTICODE_PFX AUTHENTICODE_PASSWORD_FILE)
  if(NOT "$ENV{${variable}}" STREQUAL "" AND NOT IS_ABSOLUTE "$ENV{${variable}}")
    message(FATAL_ERROR "${variable} must be an absolute path (make dist makes it one)")
  endif()
endforeach()

file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/ombrix-server.exe")
list(LENGTH programs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no ombrix-server.exe to sign in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
list(GET programs 0 built)
set(work "${CPACK_TOPLEVEL_DIRECTORY}/authenticode")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

set(sign ${OSSLSIGNCODE} sign -pkcs12 "${pfx}" -h sha256 -n ombrix-server)
if(NOT "$ENV{AUTHENTICODE_PASSWORD_FILE}" STREQUAL "")
  list(APPEND sign -readpass "$ENV{AUTHENTICODE_PASSWORD_FILE}")
endif()
if(NOT "$ENV{AUTHENTICODE_TIMESTAMP_URL}" STREQUAL "")
  list(APPEND sign -ts "$ENV{AUTHENTICODE_TIMESTAMP_URL}")
endif()
execute_process(COMMAND ${sign} -in "${built}" -out "${work}/signed.exe"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "osslsigncode could not sign ${built} with ${pfx}:\n${output}")
endif()
execute_process(COMMAND ${OSSLSIGNCODE} remove-signature -in "${work}/signed.exe" -out "${work}/unsigned.exe"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(SHA256 "${built}" built_hash)
if(status EQUAL 0)
  file(SHA256 "${work}/unsigned.exe" unsigned_hash)
endif()
if(NOT status EQUAL 0 OR NOT unsigned_hash STREQUAL built_hash)
  message(FATAL_ERROR "the signed ombrix-server.exe, its signature taken off, is not the program built:\n${output}")
endif()
foreach(program IN LISTS programs)
  file(COPY_FILE "${work}/signed.exe" "${program}")
endforeach()
file(REMOVE_RECURSE "${work}")
message(STATUS "signed ombrix-server.exe with ${pfx} (${count} copies)")
