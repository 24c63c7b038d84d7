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
# .cpp in tests/<folder>; each of its cases is a ctest test of its own, <folder>.<suite>.<case>.
# The cases are listed when the executable is built (cmake/NimListTests.cmake runs it with
# --gtest_list_tests and puts the list in place whole), so that ctest only reads finished lists: a
# second ctest, or a configure, while one runs changes none of them. WRAPPER runs the executable,
# for the listing as for each case.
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
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS ${list_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> "-D" "TEST_EXECUTOR=${ARG_WRAPPER}"
            -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D TEST_PREFIX=${folder}.
            -D TEST_DISCOVERY_TIMEOUT=${NIM_TEST_LISTING_TIMEOUT} -D CTEST_FILE=${list_file}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/NimListTests.cmake
    VERBATIM)
  # ctest reads the list through this file, written only when its text changes; before the first
  # build the executable's one test fails, saying it is not built.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS \"${list_file}\")
  include(\"${list_file}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/VersionResource.cmake)
