# Makes the Windows ZIP package of a build and checks what it holds: the
# program, which runs and names its version, the README, and the manual
# rendered as plain text.
#
#   cmake -DBUILD_DIR=<Windows build tree> -DCPACK=<cpack> -DVERSION=<x.y.z>
#         -DRUNNER=<command that runs a Windows program> -P check_windows_package.cmake

foreach(variable BUILD_DIR CPACK VERSION RUNNER)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "check_windows_package.cmake needs -D${variable}=...")
  endif()
endforeach()

set(name "quilvane-${VERSION}-windows-x86_64")
set(package "${BUILD_DIR}/${name}.zip")
file(REMOVE "${package}")
execute_process(COMMAND "${CPACK}" -G ZIP
  WORKING_DIRECTORY "${BUILD_DIR}"
  RESULT_VARIABLE cpack_status OUTPUT_VARIABLE cpack_output ERROR_VARIABLE cpack_output)
if(NOT cpack_status EQUAL 0 OR NOT EXISTS "${package}")
  message(FATAL_ERROR "cpack made no ${package} (${cpack_status}):\n${cpack_output}")
endif()

set(unpacked "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${package}" WORKING_DIRECTORY "${unpacked}")
set(folder "${unpacked}/${name}")

set(failures "")
file(GLOB held RELATIVE "${folder}" "${folder}/*")
list(SORT held)
if(NOT held STREQUAL "README.md;quilvane-manual.txt;quilvane.exe")
  string(APPEND failures "the package holds '${held}', not the program, README.md and quilvane-manual.txt\n")
endif()

if(EXISTS "${folder}/quilvane.exe")
  execute_process(COMMAND "${RUNNER}" "${folder}/quilvane.exe" --version
    RESULT_VARIABLE version_status OUTPUT_VARIABLE version_output ERROR_VARIABLE version_errors)
  if(NOT version_status EQUAL 0 OR NOT version_output STREQUAL "quilvane ${VERSION}\n")
    string(APPEND failures "quilvane.exe --version gave status ${version_status}, "
                           "output '${version_output}', errors '${version_errors}'\n")
  endif()
endif()

if(EXISTS "${folder}/quilvane-manual.txt")
  # Plain text: the section headings are there, and no overstriking or
  # terminal escapes that a Windows editor would show as junk.
  file(READ "${folder}/quilvane-manual.txt" manual)
  string(ASCII 8 backspace)
  string(ASCII 27 escape)
  if(NOT manual MATCHES "\nNAME\n" OR NOT manual MATCHES "quilvane" OR manual MATCHES "${backspace}"
     OR manual MATCHES "${escape}")
    string(APPEND failures "quilvane-manual.txt is not the manual as plain text\n")
  endif()
endif()

file(REMOVE_RECURSE "${unpacked}")
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${package} holds the program, the README and the manual")
