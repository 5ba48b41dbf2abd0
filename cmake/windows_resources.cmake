# The .exe's resources: version information from project(), the application manifest and the
# icon, compiled by windres and linked into ombrix-server. Included once the target exists.
#
# Nothing here may vary between builds: the .rc names its inputs by path, but windres copies
# only their bytes, and the icon script's output depends on the viewer's generator alone.

enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(resources_dir ${PROJECT_SOURCE_DIR}/src/platform/win32/resources)
set(viewer_generator ${PROJECT_SOURCE_DIR}/examples/viewer/tools/make_assets.py)
set(OMBRIX_RC_MANIFEST ${resources_dir}/ombrix-server.manifest)
set(OMBRIX_RC_ICON ${CMAKE_CURRENT_BINARY_DIR}/ombrix-server.ico)

add_custom_command(OUTPUT ${OMBRIX_RC_ICON}
  COMMAND ${Python3_EXECUTABLE} ${resources_dir}/make_icon.py ${viewer_generator} ${OMBRIX_RC_ICON}
  DEPENDS ${resources_dir}/make_icon.py ${viewer_generator}
  VERBATIM)

configure_file(${resources_dir}/ombrix-server.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ombrix-server.rc @ONLY)
set(resource_script ${CMAKE_CURRENT_BINARY_DIR}/ombrix-server.rc)
# windres reports no dependencies of its own: a changed manifest or icon must rebuild the object.
set_source_files_properties(${resource_script} PROPERTIES
  OBJECT_DEPENDS "${OMBRIX_RC_MANIFEST};${OMBRIX_RC_ICON}")
target_sources(ombrix-server PRIVATE ${resource_script})
