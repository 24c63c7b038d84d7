# Windows-format resources embedded in our own executables and shared libraries, in the ELF
# section that platform/resources.h reads. All resources of a target go into one directory, built
# by the host tool nim_rescomp from a manifest written at the end of the target's folder.
#
# nim_add_version_resource(<target> VERSION <a.b.c.d> [FILE_FLAGS <n>] [DESCRIPTION <text>]
#                          [PRODUCT_VERSION <a.b.c.d>] [LANGUAGE <id>] [STRINGS <key> <value> ...])
#   The version resource: fixed file information (file type from the target type) and a string
#   table with FileDescription, FileVersion, ProductVersion and the extra STRINGS pairs.
# nim_add_string_table(<target> FILE <file> [LANGUAGE <id>])
#   String-table resources from a UTF-8 file of "<id><tab><text>" lines.
# nim_add_resource(<target> TYPE <type> NAME <name> FILE <file> [LANGUAGE <id>])
#   A resource holding the file's bytes; type and name are numbers (10 = raw data) or texts.

set(NIM_RESOURCE_DEFAULT_LANGUAGE 1031)  # German (Germany), the product's home

function(_nim_resource_value_check value)
  if(value MATCHES "[\t\n;]")
    message(FATAL_ERROR "Resource values may not hold tabs, line breaks or semicolons: '${value}'")
  endif()
endfunction()

function(_nim_resource_setup target)
  get_target_property(done ${target} NIM_RESOURCE_SETUP)
  if(done)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "Resources go into executables and shared libraries, not ${type} ${target}")
  endif()
  if(NOT TARGET nim_rescomp)
    add_executable(nim_rescomp ${PROJECT_SOURCE_DIR}/platform/tools/nim_rescomp.cpp)
    target_link_libraries(nim_rescomp PRIVATE nim_platform)
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  add_custom_command(
    OUTPUT ${base}.bin ${base}.S
    COMMAND nim_rescomp ${base}.manifest ${base}.bin ${base}.S
    DEPENDS nim_rescomp ${base}.manifest "$<TARGET_PROPERTY:${target},NIM_RESOURCE_INPUTS>"
    COMMENT "Resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${base}.S)
  set_target_properties(${target} PROPERTIES NIM_RESOURCE_SETUP TRUE NIM_RESOURCE_MANIFEST "")
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _nim_resource_write_manifest [[${target}]] [[${base}.manifest]])")
endfunction()

# Writes the manifest only when it changed, so an unchanged configuration rebuilds nothing.
function(_nim_resource_write_manifest target manifest)
  get_target_property(lines ${target} NIM_RESOURCE_MANIFEST)
  list(JOIN lines "\n" content)
  file(WRITE ${manifest}.new "${content}\n")
  configure_file(${manifest}.new ${manifest} COPYONLY)
endfunction()

function(_nim_resource_add target line)
  _nim_resource_setup(${target})
  set_property(TARGET ${target} APPEND PROPERTY NIM_RESOURCE_MANIFEST "${line}")
endfunction()

function(nim_add_version_resource target)
  cmake_parse_arguments(ARG "" "VERSION;FILE_FLAGS;DESCRIPTION;PRODUCT_VERSION;LANGUAGE" "STRINGS" ${ARGN})
  if(NOT ARG_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "nim_add_version_resource(${target}): VERSION a.b.c.d required")
  endif()
  if(NOT DEFINED ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION ${ARG_VERSION})
  endif()
  if(NOT DEFINED ARG_FILE_FLAGS)
    set(ARG_FILE_FLAGS 0)
  endif()
  if(NOT DEFINED ARG_LANGUAGE)
    set(ARG_LANGUAGE ${NIM_RESOURCE_DEFAULT_LANGUAGE})
  endif()
  _nim_resource_value_check("${ARG_DESCRIPTION}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind app)
  else()
    set(kind dll)
  endif()
  _nim_resource_add(${target}
    "version\t${ARG_VERSION}\t${ARG_PRODUCT_VERSION}\t${ARG_FILE_FLAGS}\t${kind}\t${ARG_LANGUAGE}\t${ARG_DESCRIPTION}")
  list(LENGTH ARG_STRINGS count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "nim_add_version_resource(${target}): STRINGS takes key and value pairs")
  endif()
  while(ARG_STRINGS)
    list(POP_FRONT ARG_STRINGS key value)
    _nim_resource_value_check("${key}")
    _nim_resource_value_check("${value}")
    _nim_resource_add(${target} "versionstring\t${key}\t${value}")
  endwhile()
endfunction()

function(nim_add_string_table target)
  cmake_parse_arguments(ARG "" "FILE;LANGUAGE" "" ${ARGN})
  if(NOT DEFINED ARG_LANGUAGE)
    set(ARG_LANGUAGE ${NIM_RESOURCE_DEFAULT_LANGUAGE})
  endif()
  get_filename_component(file "${ARG_FILE}" ABSOLUTE)
  _nim_resource_add(${target} "strings\t${ARG_LANGUAGE}\t${file}")
  set_property(TARGET ${target} APPEND PROPERTY NIM_RESOURCE_INPUTS ${file})
endfunction()

function(nim_add_resource target)
  cmake_parse_arguments(ARG "" "TYPE;NAME;FILE;LANGUAGE" "" ${ARGN})
  if(NOT DEFINED ARG_TYPE OR NOT DEFINED ARG_NAME OR NOT DEFINED ARG_FILE)
    message(FATAL_ERROR "nim_add_resource(${target}): TYPE, NAME and FILE required")
  endif()
  if(NOT DEFINED ARG_LANGUAGE)
    set(ARG_LANGUAGE ${NIM_RESOURCE_DEFAULT_LANGUAGE})
  endif()
  _nim_resource_value_check("${ARG_TYPE}")
  _nim_resource_value_check("${ARG_NAME}")
  get_filename_component(file "${ARG_FILE}" ABSOLUTE)
  _nim_resource_add(${target} "resource\t${ARG_TYPE}\t${ARG_NAME}\t${ARG_LANGUAGE}\t${file}")
  set_property(TARGET ${target} APPEND PROPERTY NIM_RESOURCE_INPUTS ${file})
endfunction()
