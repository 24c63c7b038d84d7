# Run by the build after a test executable is linked (nim_test in NimHelpers.cmake): lists its
# cases into CTEST_FILE through CMake's GoogleTest discovery, written whole under a name of its own
# and then renamed over CTEST_FILE, so that a ctest reading the list meanwhile reads the old one or
# the new one, never a part.
#
#   cmake -D TEST_EXECUTABLE=... [-D TEST_EXECUTOR=...] -D TEST_WORKING_DIR=... -D TEST_PREFIX=...
#         -D TEST_DISCOVERY_TIMEOUT=... -D CTEST_FILE=<list> -P NimListTests.cmake
set(nim_list_file "${CTEST_FILE}")
string(RANDOM LENGTH 8 nim_list_suffix)
set(CTEST_FILE "${nim_list_file}.new-${nim_list_suffix}")
# In script mode the module lists the cases of TEST_EXECUTABLE into CTEST_FILE as it is included.
include(${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake)
file(RENAME "${CTEST_FILE}" "${nim_list_file}")
