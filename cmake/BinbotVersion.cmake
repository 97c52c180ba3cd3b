# BinbotVersion.cmake -- the one place a program, a package file and a
# manual page take the version from: PROJECT_VERSION (project() in the
# top-level CMakeLists.txt) and the commit the tree was built from.
#
# <build>/generated/binbot/version.h defines BINBOT_VERSION ("0.2.0") and
# BINBOT_COMMIT (`git describe --always --dirty --abbrev=12` of the source
# tree, "unknown" outside a git checkout). It is written again at every
# build but touched only when it changes, so a new commit rebuilds just the
# files that include it. Programs link binbot::version to include it as
# "binbot/version.h".
#
# BINBOT_RELEASE_DATE (YYYY-MM-DD) is the release's, from its heading in
# CHANGELOG.md, not the build's: the same sources give the same manual pages
# and packages.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md _release REGEX "^## ${PROJECT_VERSION} -- ")
if(NOT _release MATCHES "-- ([0-9]+-[0-9]+-[0-9]+)$")
  message(FATAL_ERROR "CHANGELOG.md has no \"## ${PROJECT_VERSION} -- YYYY-MM-DD\" heading")
endif()
set(BINBOT_RELEASE_DATE ${CMAKE_MATCH_1})

set(BINBOT_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(_binbot_version_header ${BINBOT_GENERATED_DIR}/binbot/version.h)
add_custom_target(binbot_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${_binbot_version_header}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/BinbotVersionHeader.cmake
  BYPRODUCTS ${_binbot_version_header})
add_library(binbot_version INTERFACE)
add_library(binbot::version ALIAS binbot_version)
target_include_directories(binbot_version INTERFACE ${BINBOT_GENERATED_DIR})
add_dependencies(binbot_version binbot_version_header)
