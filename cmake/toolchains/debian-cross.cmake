# Cross builds for a Debian target on a Debian build machine with multiarch:
# the target's libraries are the :<arch> packages of the usual -dev names,
# under /usr/lib/<triplet>, and its programs run under qemu-user.
#
# Included by <triplet>.cmake once it has set BINBOT_CROSS_TRIPLET,
# BINBOT_CROSS_PROCESSOR and BINBOT_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${BINBOT_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${BINBOT_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${BINBOT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${BINBOT_CROSS_TRIPLET}-g++)

# Headers and libraries only from the target's directories: the cross libc
# under /usr/<triplet>, the multiarch ones under /usr/lib/<triplet> (the
# search adds the triplet to / itself). Programs such as python3 come from
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${BINBOT_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's libraries sit in /usr/lib/<its triplet>, which the
# search skips once CMAKE_LIBRARY_ARCHITECTURE names the target; but a plain
# pkg-config would still hand them over (FindCURL asks it first).
set(PKG_CONFIG_EXECUTABLE ${BINBOT_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "the target's pkg-config")

# Test programs, GoogleTest's discovery and add_test(COMMAND <target>) run
# through qemu-user. No -L or QEMU_LD_PREFIX: the programs' own interpreter
# (/lib/ld-linux-*.so from the multiarch libc6:<arch>) is found where they
# name it, and the cross libc's loader under /usr/<triplet> must not be mixed
# with the multiarch libraries (threads then hang at creation).
find_program(BINBOT_CROSS_QEMU_PATH ${BINBOT_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BINBOT_CROSS_QEMU_PATH})
