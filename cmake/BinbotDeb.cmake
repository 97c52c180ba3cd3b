# BinbotDeb.cmake -- `make package`: a Debian package of what `cmake
# --install` puts under the prefix, binbot_<version>_<arch>.deb, for the
# architecture the tree is built for (a cross tree makes arm64 or armhf).
# Depends: what the programs need at run time (dpkg-shlibdeps), and the -dev
# packages whose headers and libraries the installed headers and static
# libraries need to link.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(BINBOT_DEB_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(BINBOT_DEB_ARCH armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(BINBOT_DEB_ARCH amd64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE BINBOT_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME binbot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "binbot developers <binbot@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "behaviour layer of a self-propelled rubbish bin: libraries, headers, test_light, binbot-sim, binbot-expand-trace")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME "binbot_${PROJECT_VERSION}_${BINBOT_DEB_ARCH}.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BINBOT_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_binbot_dev_depends "libopencv-core-dev, libopencv-imgproc-dev, libcurl4-openssl-dev | libcurl-dev")
if(BINBOT_WITH_I2C_LINUX)
  string(APPEND _binbot_dev_depends ", libi2c-dev")
endif()
if(BINBOT_WITH_SPEECH)
  string(APPEND _binbot_dev_depends ", libespeak-ng-dev, libasound2-dev")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_binbot_dev_depends}")
include(CPack)
