# A system's own headers are included only in the folders of that system's
# code (src/*/linux/, src/*/windows/): everything else is written once for
# every system. Fails, naming each line, where one is included elsewhere.
# Run as: cmake -DSOURCES=<src folder> -P system_headers_in_system_folders.cmake
if(NOT SOURCES)
  message(FATAL_ERROR "SOURCES names the folder of the sources")
endif()
# POSIX and Linux (unistd.h, fcntl.h, sys/..., libacl, ...), and Windows.
set(system_header
    "(unistd|fcntl|poll|dirent|signal|pwd|grp|termios|windows|shellapi|io)\\.h|(sys|acl|attr|linux)/")
file(GLOB_RECURSE units RELATIVE ${SOURCES} ${SOURCES}/*.h ${SOURCES}/*.cpp)
set(misplaced "")
set(checked 0)
foreach(unit IN LISTS units)
  if(unit MATCHES "(^|/)(linux|windows)/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${SOURCES}/${unit} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(include IN LISTS includes)
    if(include MATCHES "<(${system_header})")
      string(APPEND misplaced "\n  src/${unit}: ${include}")
    endif()
  endforeach()
endforeach()
if(misplaced)
  message(FATAL_ERROR "system headers outside linux/ and windows/:${misplaced}")
endif()
message(STATUS "${checked} units outside linux/ and windows/ include no system header")
