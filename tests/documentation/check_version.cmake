# Fails unless the manual page names VERSION, the project's version, in both
# of its places: the title line and the example of --version.
file(READ ${MANUAL} manual)
string(REGEX MATCHALL "\"quilvane ${VERSION}\"" named "${manual}")
list(LENGTH named times)
if(NOT times EQUAL 2)
  message(FATAL_ERROR "${MANUAL} names version ${VERSION} ${times} times, not in its 2 places")
endif()
