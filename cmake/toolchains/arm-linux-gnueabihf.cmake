# 32-bit ARM, hard float (Debian armhf: ARMv7, the Raspberry Pi 2 and later
# in 32-bit mode; ARMv6 boards such as the Pi 1 and Zero cannot run it).
set(BINBOT_CROSS_TRIPLET arm-linux-gnueabihf)
set(BINBOT_CROSS_PROCESSOR armv7l)
set(BINBOT_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
