# The data-access library for programs of their own: `cmake --install` puts its headers below
# include/nimdata/<folder>/, its static libraries into lib/nimdata/ and the CMake package NimData
# into lib/cmake/NimData/. A program finds it with
#
#   find_package(NimData REQUIRED)
#   target_link_libraries(my_program PRIVATE NimData::NimData)
#
# NimData::NimData carries the host (host/LibraryHost.h) and every layer below it.

set(nim_package_folders platform foundation dbkernel config dbaccess tables gaebxml host)
foreach(folder ${nim_package_folders})
  install(TARGETS nim_${folder} EXPORT NimDataTargets ARCHIVE DESTINATION lib/nimdata)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION include/nimdata/${folder}
          FILES_MATCHING PATTERN "*.h")
endforeach()

add_library(nim_data INTERFACE)
target_link_libraries(nim_data INTERFACE nim_host)
set_target_properties(nim_data PROPERTIES EXPORT_NAME NimData)
install(TARGETS nim_data EXPORT NimDataTargets)
install(EXPORT NimDataTargets NAMESPACE NimData:: DESTINATION lib/cmake/NimData)

include(CMakePackageConfigHelpers)
file(WRITE ${PROJECT_BINARY_DIR}/NimDataConfig.cmake [[
include(CMakeFindDependencyMacro)
find_dependency(OpenSSL COMPONENTS Crypto)
find_dependency(pugixml)
include("${CMAKE_CURRENT_LIST_DIR}/NimDataTargets.cmake")
]])
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NimDataConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY ExactVersion)
install(FILES ${PROJECT_BINARY_DIR}/NimDataConfig.cmake ${PROJECT_BINARY_DIR}/NimDataConfigVersion.cmake
        DESTINATION lib/cmake/NimData)
