# Installs a build into a fresh prefix and checks that the binary and the
# manual page land where they belong and are the ones that were built.
#
#   cmake -DBUILD_DIR=<build tree> -DPREFIX=<fresh folder> -DBINDIR=bin
#         -DMANDIR=share/man -DMANUAL=<man/quilvane.1> -DVERSION=<x.y.z>
#         [-DCONFIG=<configuration>] -P check_install.cmake

foreach(variable BUILD_DIR PREFIX BINDIR MANDIR MANUAL VERSION)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "check_install.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
set(config_arguments)
if(DEFINED CONFIG AND NOT "${CONFIG}" STREQUAL "")
  set(config_arguments --config "${CONFIG}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_arguments}
  RESULT_VARIABLE install_status
  OUTPUT_VARIABLE install_output
  ERROR_VARIABLE install_output)
if(NOT install_status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${install_status}):\n${install_output}")
endif()

set(failures "")

# The binary: in place, and the build's own, which names its version.
set(binary "${PREFIX}/${BINDIR}/quilvane")
if(NOT EXISTS "${binary}" OR IS_DIRECTORY "${binary}")
  string(APPEND failures "no binary at ${binary}\n")
else()
  execute_process(COMMAND "${binary}" --version
    RESULT_VARIABLE version_status OUTPUT_VARIABLE version_output ERROR_VARIABLE version_errors)
  if(NOT version_status EQUAL 0 OR NOT version_output STREQUAL "quilvane ${VERSION}\n"
     OR NOT version_errors STREQUAL "")
    string(APPEND failures "${binary} --version gave status ${version_status}, "
                           "output '${version_output}', errors '${version_errors}'; "
                           "want status 0 and 'quilvane ${VERSION}'\n")
  endif()
endif()

# The manual page: in section 1, byte for byte the one in the source tree.
set(page "${PREFIX}/${MANDIR}/man1/quilvane.1")
if(NOT EXISTS "${page}")
  string(APPEND failures "no manual page at ${page}\n")
else()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${page}" "${MANUAL}"
    RESULT_VARIABLE compare_status)
  if(NOT compare_status EQUAL 0)
    string(APPEND failures "${page} differs from ${MANUAL}\n")
  endif()
endif()

# Nothing else: the install writes exactly these two files.
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(wanted "${BINDIR}/quilvane" "${MANDIR}/man1/quilvane.1")
list(SORT wanted)
if(NOT installed STREQUAL wanted)
  string(APPEND failures "installed files: '${installed}'; want '${wanted}'\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "install check failed:\n${failures}")
endif()
message(STATUS "installed ${BINDIR}/quilvane and ${MANDIR}/man1/quilvane.1 under ${PREFIX}")
