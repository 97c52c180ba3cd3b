# BinbotDeb.cmake -- `make package`: the Debian packages of what `cmake
# --install` puts under the prefix, split the way Debian splits a library
# and its tools, for the architecture the tree is built for:
#
#   libbinbot-dev_<v>_<arch>.deb   the static libraries, headers, CMake and
#                                  pkg-config files (install component dev);
#                                  depends on the -dev packages they need
#   binbot-tools_<v>_<arch>.deb    the programs and their manual pages
#                                  (component programs); depends on what
#                                  dpkg-shlibdeps finds they need
#   binbot-tools-dbgsym_<v>_<arch>.deb  the programs' debug symbols
#                                  (component dbgsym) under
#                                  /usr/lib/debug/.build-id, where gdb looks;
#                                  the packaged programs are stripped of them
#
# Both replace the single `binbot` package of 0.1 (Breaks/Replaces). Each
# carries its copyright file (from LICENSE), the upstream changelog
# (CHANGELOG.md) and a Debian changelog. <v> is PROJECT_VERSION with the
# packaging's own revision, -1.
set(BINBOT_MAINTAINER "binbot developers <binbot-devel@lists.binbot.org>" CACHE STRING
    "The packages' Maintainer field")
set(BINBOT_COPYRIGHT "2026 binbot developers" CACHE STRING "The copyright file's holders")
set(BINBOT_DEB_REVISION 1)
set(BINBOT_DEB_VERSION ${PROJECT_VERSION}-${BINBOT_DEB_REVISION})
set(_binbot_replaced "binbot (<< 0.2.0)")

# The copyright file, machine-readable, its licence paragraph taken from
# LICENSE (the name and version on its first lines, the notice of its
# appendix); the full text is the system's own common licence file.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
if(NOT _license MATCHES "^[ \n]*Apache License[ \n]+Version 2\\.0,")
  message(FATAL_ERROR "LICENSE is not the Apache License 2.0; the copyright file knows no other")
endif()
string(REGEX MATCH "Licensed under the Apache License[^\n]*\n([^\n]*\n)*[^\n]*limitations under the License\\."
       _notice "${_license}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" _notice "${_notice}")
string(REGEX REPLACE "\n[ \t]*" "\n " _notice "${_notice}")
set(_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: binbot
Upstream-Contact: ${BINBOT_MAINTAINER}

Files: *
Copyright: ${BINBOT_COPYRIGHT}
License: Apache-2.0

License: Apache-2.0
 ${_notice}
 .
 On Debian systems, the complete text of the Apache License, Version 2.0
 can be found in \"/usr/share/common-licenses/Apache-2.0\".
")

# The Debian changelog: one entry for this packaging, dated by the release's
# heading in CHANGELOG.md (so that the same sources give the same packages).
execute_process(COMMAND date -u -R -d "${BINBOT_RELEASE_DATE} 12:00:00 UTC"
                OUTPUT_VARIABLE _release_date OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(_binbot_doc ${PROJECT_BINARY_DIR}/deb-doc)
set(_binbot_doc_outputs "")
set(_binbot_package_dev libbinbot-dev)
set(_binbot_package_programs binbot-tools)
set(_binbot_package_dbgsym binbot-tools-dbgsym)
foreach(component dev programs dbgsym)
  set(package ${_binbot_package_${component}})
  set(dir ${_binbot_doc}/${package})
  file(WRITE ${dir}/copyright "${_copyright}")
  file(WRITE ${dir}/changelog.Debian
       "${package} (${BINBOT_DEB_VERSION}) unstable; urgency=medium\n\n"
       "  * Packaged from the release ${PROJECT_VERSION}: see changelog.gz.\n\n"
       " -- ${BINBOT_MAINTAINER}  ${_release_date}\n")
  add_custom_command(OUTPUT ${dir}/changelog.gz ${dir}/changelog.Debian.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${dir}/changelog.gz
    COMMAND gzip -9nc ${dir}/changelog.Debian > ${dir}/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${dir}/changelog.Debian
    VERBATIM)
  list(APPEND _binbot_doc_outputs ${dir}/changelog.gz ${dir}/changelog.Debian.gz)
  install(FILES ${dir}/copyright ${dir}/changelog.gz ${dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # Not uploaded to Debian's archive, so no bug of Debian's is closed by
  # this first version: the one warning that says otherwise is overridden.
  file(WRITE ${dir}/lintian-overrides
       "# Packaged outside Debian's archive: no bug to close.\n"
       "${package}: initial-upload-closes-no-bugs\n")
  install(FILES ${dir}/lintian-overrides RENAME ${package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endforeach()

# Stripped as Debian strips (CPack installs with CMAKE_INSTALL_DO_STRIP):
# the programs of their symbols, the compiler's .comment and .note
# sections, the static libraries of their debug information alone. The
# programs' debug information goes to the dbgsym component, named by each
# program's build ID. A plain `cmake --install` strips nothing.
set(_binbot_programs binbot-sim binbot-expand-trace binbot-campaign test_light)
if(TARGET binbot-camera)
  list(APPEND _binbot_programs binbot-camera)
endif()
if(TARGET binbot-sim-voice)
  list(APPEND _binbot_programs binbot-sim-voice)
endif()
foreach(target IN LISTS _binbot_programs)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      # The programs' folders only: a completion script bears a program's name too.
      file(GLOB _installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
                           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/*/$<TARGET_FILE_NAME:${target}>\")
      foreach(_f IN LISTS _installed)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\${_f}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()" COMPONENT programs)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_READELF}\" -n \"$<TARGET_FILE:${target}>\"
                    OUTPUT_VARIABLE _notes COMMAND_ERROR_IS_FATAL ANY)
    if(NOT _notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
      message(FATAL_ERROR \"$<TARGET_FILE_NAME:${target}> has no build ID\")
    endif()
    set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\")
    file(MAKE_DIRECTORY \"\${_dir}\")
    set(_debug \"\${_dir}/\${CMAKE_MATCH_2}.debug\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug --compress-debug-sections
                            \"$<TARGET_FILE:${target}>\" \"\${_debug}\" COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD \"\${_debug}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    " COMPONENT dbgsym)
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB _archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libbinbot_*.a\")
    foreach(_a IN LISTS _archives)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                              --remove-section=.note --enable-deterministic-archives \"\${_a}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT dev)
add_custom_target(binbot_deb_doc ALL DEPENDS ${_binbot_doc_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL dev programs dbgsym)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME binbot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BINBOT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BINBOT_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BINBOT_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbinbot-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_BREAKS "${_binbot_replaced}")
set(CPACK_DEBIAN_DEV_PACKAGE_REPLACES "${_binbot_replaced}")
set(_binbot_dev_depends "libopencv-core-dev, libopencv-imgproc-dev, libcurl4-openssl-dev, libssl-dev")
if(BINBOT_WITH_I2C_LINUX)
  string(APPEND _binbot_dev_depends ", libi2c-dev")
endif()
if(BINBOT_WITH_SPEECH)
  string(APPEND _binbot_dev_depends ", libespeak-ng-dev, libasound2-dev")
endif()
# The camera service's library links OpenCV's videoio, which the package's
# CMake file then looks for: without it find_package(binbot) fails.
if(BINBOT_WITH_CAMERA_CAPTURE)
  string(APPEND _binbot_dev_depends ", libopencv-videoio-dev")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_binbot_dev_depends}")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "behaviour layer of a self-propelled rubbish bin - development files
The behaviour routines of a wheeled rubbish bin on a Raspberry Pi class
board, as C-linkage static libraries that a robot controller links: a
random patrol that finds a red target with the front or rear camera, the
approach and the wait while rubbish is dropped in (the lid seen through a
light sensor in the bin), the full-bin test with a spoken announcement and
one HTTPS push notification, the return to the patrol route, an avoidance
run after a bump or an ultrasonic alarm, colour-range binarisation of
camera images (OpenCV), a console key watch and, where it was built, the
announcements spoken with espeak-ng.
.
This package holds the static libraries, their headers under
/usr/include/binbot, a CMake package (find_package(binbot)) and one
pkg-config file per library.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME binbot-tools)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_BREAKS "${_binbot_replaced}")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_REPLACES "${_binbot_replaced}")
# Every file under /etc is a conffile: dpkg keeps what the owner changed.
file(WRITE ${CMAKE_BINARY_DIR}/deb/programs/conffiles "/etc/binbot/notify.conf.example\n")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/programs/conffiles)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "behaviour layer of a self-propelled rubbish bin - programs
The programs of binbot, the behaviour routines of a wheeled rubbish bin
on a Raspberry Pi class board. test_light is the robot's light sensor test
program: it reads the ambient-light sensor inside the bin over I2C and
prints each reading; it is installed as /usr/libexec/binbot/test_light.
binbot-sim runs the routines against a simulated robot in a room on a
virtual clock, with a trace, a drawing and a replay page of each run;
binbot-expand-trace writes out a trace's folded loops; binbot-campaign runs
seeded fault scenarios in the simulator.")

set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME binbot-tools-dbgsym)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "binbot-tools (= ${BINBOT_DEB_VERSION})")
set(CPACK_COMPONENT_DBGSYM_DESCRIPTION
    "debug symbols for binbot-tools
The debug information of the programs of binbot-tools (binbot-sim,
binbot-expand-trace, binbot-campaign, test_light), which gdb finds by
each program's build ID.")
include(CPack)
