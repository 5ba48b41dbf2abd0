# Run by CPack once it has written the archives (CPACK_PACKAGE_FILES): they are written again in
# a fixed order with fixed owners, modes and times (normalise_archive.py), then a Linux archive
# for a processor Debian names gives its Debian package (debian_package.py), written where the
# archive goes (CPACK_PACKAGE_FILES are still in CPack's staging folder here).
execute_process(COMMAND "${CPACK_OMBRIX_PYTHON}" "${CPACK_OMBRIX_NORMALISE_ARCHIVE}" ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
if(CPACK_OMBRIX_DEBIAN_ARCHITECTURE)
  foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    if(archive MATCHES "\\.tar\\.gz$")
      execute_process(COMMAND "${CPACK_OMBRIX_PYTHON}" "${CPACK_OMBRIX_DEBIAN_PACKAGE}" "${archive}"
                              "${CPACK_PACKAGE_VERSION}" "${CPACK_OMBRIX_DEBIAN_ARCHITECTURE}"
                              "${CPACK_PACKAGE_DIRECTORY}"
                      OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      message(STATUS "- package: ${package} generated.")
    endif()
  endforeach()
endif()
