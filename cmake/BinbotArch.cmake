# BinbotArch.cmake -- BINBOT_DEB_ARCH, the Debian architecture the tree is
# built for (amd64, arm64, armhf; else what dpkg says of this machine): the
# packages' architecture and the one whose hardening flags are asked for.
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
