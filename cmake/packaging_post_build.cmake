# Run by CPack once it has written the archives (CPACK_PACKAGE_FILES): they are written again in
# a fixed order with fixed owners, modes and times (normalise_archive.py).
execute_process(COMMAND "${CPACK_OMBRIX_PYTHON}" "${CPACK_OMBRIX_NORMALISE_ARCHIVE}" ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
