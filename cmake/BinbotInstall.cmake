# BinbotInstall.cmake -- what `cmake --install` puts under the prefix for a
# real robot controller: the behaviour modules' libraries, their public
# headers under include/binbot/ (the source tree's layout, so that
# `#include "common/robot.h"` works with that one include directory), a CMake
# package (find_package(binbot): targets binbot::<name>) and one pkg-config
# file per library (binbot-<name>).
#
# binbot_library(<target> <name> [HEADERS <header>...]) in a module's
# CMakeLists.txt makes <target> one of them, known in the tree as
# binbot::<name> too; HEADERS are the public ones, relative to that folder.
# binbot_write_package() at the end of the top-level CMakeLists.txt writes
# the package files, each library's dependencies taken from its link list.
# Libraries under lib/<multiarch triplet> where the toolchain names one (as
# Debian does, so that a package of each architecture has its own).
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BINBOT_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/binbot)
set(BINBOT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/binbot)
set(BINBOT_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

function(binbot_library target name)
  cmake_parse_arguments(L "" "" "HEADERS" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  # Position-independent: a controller linked as Debian links every program
  # (PIE) takes them without text relocations.
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  add_library(binbot::${name} ALIAS ${target})
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                $<INSTALL_INTERFACE:${BINBOT_INSTALL_INCLUDEDIR}>)
  if(L_HEADERS)
    target_sources(${target} ${scope} FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}
                   FILES ${L_HEADERS})
  endif()
  install(TARGETS ${target} EXPORT binbotTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/binbot COMPONENT dev
          FILE_SET HEADERS DESTINATION ${BINBOT_INSTALL_INCLUDEDIR} COMPONENT dev)
  set_property(GLOBAL APPEND PROPERTY BINBOT_LIBRARIES ${target})
endfunction()

# The pkg-config form of one entry of a library's link list, added to the
# lists named by the out_* variables.
function(_binbot_pc_entry entry out_requires out_libs_private out_cflags)
  set(requires ${${out_requires}})
  set(libs_private ${${out_libs_private}})
  set(cflags ${${out_cflags}})
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" entry "${entry}")
  if(TARGET ${entry})
    get_target_property(aliased ${entry} ALIASED_TARGET)
    if(aliased)
      set(entry ${aliased})
    endif()
  endif()
  get_property(ours GLOBAL PROPERTY BINBOT_LIBRARIES)
  if(entry IN_LIST ours)
    get_target_property(name ${entry} EXPORT_NAME)
    string(REPLACE "_" "-" name "${name}")
    list(APPEND requires binbot-${name})
  elseif(entry STREQUAL "Threads::Threads")
    list(APPEND libs_private -pthread)
  elseif(TARGET ${entry})
    # An imported library: its file by name, its headers' folder. Not its
    # own .pc file, where it has one (libcurl): `pkg-config --static` would
    # then ask for the static libraries behind it, which Debian's -dev
    # packages do not all bring. Debian's lean OpenCV packages, libi2c and
    # wiringPi have none.
    get_target_property(location ${entry} IMPORTED_LOCATION)
    if(NOT location)
      get_target_property(configs ${entry} IMPORTED_CONFIGURATIONS)
      list(GET configs 0 config)
      get_target_property(location ${entry} IMPORTED_LOCATION_${config})
    endif()
    get_filename_component(file ${location} NAME_WE)
    string(REGEX REPLACE "^lib" "" lib "${file}")
    list(APPEND libs_private -l${lib})
    get_target_property(includes ${entry} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS includes)
      if(dir AND NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES AND NOT dir STREQUAL "/usr/include")
        list(APPEND cflags -I${dir})
      endif()
    endforeach()
    get_target_property(more ${entry} INTERFACE_LINK_LIBRARIES)
    if(more)
      foreach(m IN LISTS more)
        _binbot_pc_entry(${m} requires libs_private cflags)
      endforeach()
    endif()
  elseif(entry)
    message(FATAL_ERROR "no pkg-config form for ${entry}")
  endif()
  foreach(v requires libs_private cflags)
    list(REMOVE_DUPLICATES ${v})
    set(${out_${v}} ${${v}} PARENT_SCOPE)
  endforeach()
endfunction()

function(_binbot_write_pc target)
  get_target_property(name ${target} EXPORT_NAME)
  string(REPLACE "_" "-" pc_name "${name}")
  get_target_property(type ${target} TYPE)
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  set(requires "")
  set(libs_private "")
  set(cflags "")
  foreach(entry IN LISTS links)
    _binbot_pc_entry("${entry}" requires libs_private cflags)
  endforeach()
  # A static library hands its private dependencies on as $<LINK_ONLY:...>:
  # they are taken above, as they are needed to link it.
  # The libraries are C++ inside: a C program links the C++ runtime too.
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(libs "")
  elseif(type STREQUAL "OBJECT_LIBRARY")
    # Installed as object files (see the install above).
    set(libs "")
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
      get_filename_component(src ${src} NAME)
      string(APPEND libs " \${libdir}/binbot/objects-${CMAKE_BUILD_TYPE}/${target}/${src}.o")
    endforeach()
    string(STRIP "${libs}" libs)
    list(APPEND libs_private -lstdc++ -lm)
  else()
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
      set(output ${target})
    endif()
    set(libs "-L\${libdir} -l${output}")
    list(APPEND libs_private -lstdc++ -lm)
  endif()
  list(JOIN requires " " requires)
  list(JOIN libs_private " " libs_private)
  list(JOIN cflags " " cflags)
  file(RELATIVE_PATH to_prefix /${BINBOT_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(content "prefix=\${pcfiledir}/${to_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${BINBOT_INSTALL_INCLUDEDIR}

Name: binbot-${pc_name}
Description: binbot behaviour layer: ${name}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: ${libs}
Libs.private: ${libs_private}
Cflags: -I\${includedir} ${cflags}
")
  file(WRITE ${PROJECT_BINARY_DIR}/pkgconfig/binbot-${pc_name}.pc "${content}")
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/binbot-${pc_name}.pc
          DESTINATION ${BINBOT_INSTALL_PKGCONFIGDIR} COMPONENT dev)
endfunction()

function(binbot_write_package)
  install(EXPORT binbotTargets NAMESPACE binbot:: DESTINATION ${BINBOT_INSTALL_CMAKEDIR}
          COMPONENT dev)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/binbotConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/binbotConfig.cmake
                                INSTALL_DESTINATION ${BINBOT_INSTALL_CMAKEDIR})
  # The version rule: find_package(binbot 0.Y) takes any 0.Y.Z; a release
  # that changes Y may change what a controller builds against (CHANGELOG.md).
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/binbotConfigVersion.cmake
                                   COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/binbotConfig.cmake
                ${PROJECT_BINARY_DIR}/binbotConfigVersion.cmake
                ${PROJECT_SOURCE_DIR}/cmake/FindOpenCVLibs.cmake
                ${PROJECT_SOURCE_DIR}/cmake/FindLibI2C.cmake
                ${PROJECT_SOURCE_DIR}/cmake/FindWiringPi.cmake
                ${PROJECT_SOURCE_DIR}/cmake/FindEspeakNg.cmake
          DESTINATION ${BINBOT_INSTALL_CMAKEDIR} COMPONENT dev)
  get_property(libraries GLOBAL PROPERTY BINBOT_LIBRARIES)
  foreach(target IN LISTS libraries)
    _binbot_write_pc(${target})
  endforeach()
endfunction()
