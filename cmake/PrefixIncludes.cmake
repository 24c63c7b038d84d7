# Run by `cmake --install`: the installed headers of the folders in nim_package_folders include
# each other as "nimdata/<folder>/..." instead of "<folder>/...".
list(JOIN nim_package_folders "|" folders)
file(GLOB_RECURSE headers "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/include/nimdata/*.h")
foreach(header ${headers})
  file(READ "${header}" text)
  string(REGEX REPLACE "#include \"(${folders})/" "#include \"nimdata/\\1/" prefixed "${text}")
  if(NOT prefixed STREQUAL text)
    file(WRITE "${header}" "${prefixed}")
  endif()
endforeach()
