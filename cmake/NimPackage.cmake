include(${CMAKE_CURRENT_LIST_DIR}/VersionResource.cmake)
# The data-access library for programs of their own: `cmake --install` (or its component NimData
# alone: `cmake --install <build> --component NimData`) puts its headers below
# include/nimdata/<folder>/ (with the examples' headers in include/nimdata/examples/), its static
# libraries into lib/nimdata/ and the CMake package NimData into lib/cmake/NimData/. A program
# includes <nimdata/<folder>/...> and finds it with
#
#   find_package(NimData 3300 REQUIRED)
#   target_link_libraries(my_program PRIVATE NimData::NimData)
#
# NimData::NimData carries the host (host/LibraryHost.h) and every layer below it, and C++20.

set(nim_package_folders platform foundation dbkernel config dbaccess tables gaebxml host)
foreach(folder ${nim_package_folders})
  install(TARGETS nim_${folder} EXPORT NimDataTargets ARCHIVE DESTINATION lib/nimdata COMPONENT NimData)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION include/nimdata/${folder} COMPONENT NimData
          FILES_MATCHING PATTERN "*.h")
endforeach()
# The examples' own headers, for programs like them (examples/minimal includes them so):
# EnglishBeside.h puts the English beside the library's German texts, ProgramMessages.h answers a
# command line as the example programs do. In the build tree the same names reach the sources.
install(FILES ${PROJECT_SOURCE_DIR}/examples/EnglishBeside.h ${PROJECT_SOURCE_DIR}/examples/ProgramMessages.h
        DESTINATION include/nimdata/examples COMPONENT NimData)
# The installed headers include each other below the prefix (#include "nimdata/host/..."), so
# that only include/ is on a program's include path.
install(CODE "set(nim_package_folders \"${nim_package_folders}\")" COMPONENT NimData)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PrefixIncludes.cmake COMPONENT NimData)

add_library(nim_data INTERFACE)
target_link_libraries(nim_data INTERFACE nim_host)
# In the build tree the same names reach the sources: include/nimdata in the build folder is the
# source folder (the examples link nim_data).
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include)
file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/include/nimdata SYMBOLIC)
target_include_directories(nim_data INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
target_compile_features(nim_data INTERFACE cxx_std_20)
set_target_properties(nim_data PROPERTIES EXPORT_NAME NimData)
install(TARGETS nim_data EXPORT NimDataTargets COMPONENT NimData)
install(EXPORT NimDataTargets NAMESPACE NimData:: DESTINATION lib/cmake/NimData COMPONENT NimData)

include(CMakePackageConfigHelpers)
file(WRITE ${PROJECT_BINARY_DIR}/NimDataConfig.cmake [[
include(CMakeFindDependencyMacro)
find_dependency(OpenSSL COMPONENTS Crypto)
find_dependency(pugixml)
include("${CMAKE_CURRENT_LIST_DIR}/NimDataTargets.cmake")
]])
# A program asking for version 3300 takes any 3300.x.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NimDataConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NimDataConfig.cmake ${PROJECT_BINARY_DIR}/NimDataConfigVersion.cmake
        DESTINATION lib/cmake/NimData COMPONENT NimData)
