# nim_library(<target> DEPS <libs...>): a static library of every .cpp in the calling folder.
function(nim_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    # Installed, the headers lie below include/nimdata (cmake/NimPackage.cmake).
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                $<INSTALL_INTERFACE:include>)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# nim_test(<folder> DEPS <libs...> [WRAPPER <cmd...>]): one GoogleTest executable of every
# .cpp in tests/<folder>; each of its cases is a ctest test of its own, <folder>.<suite>.<case>,
# listed when ctest runs (so the build runs no test program). WRAPPER runs the executable, for the
# listing as for each case.
# Seconds the listing of a test executable's cases may take on a loaded machine.
set(NIM_TEST_LISTING_TIMEOUT 120)

function(nim_test folder)
  cmake_parse_arguments(ARG "" "" "DEPS;WRAPPER" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    NIM_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    NIM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_WRAPPER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_WRAPPER}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${folder}." WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${NIM_TEST_LISTING_TIMEOUT})
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/VersionResource.cmake)
