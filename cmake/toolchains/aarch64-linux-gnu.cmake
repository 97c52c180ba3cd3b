# 64-bit ARM (Debian arm64: Raspberry Pi 3 and later with a 64-bit system).
set(BINBOT_CROSS_TRIPLET aarch64-linux-gnu)
set(BINBOT_CROSS_PROCESSOR aarch64)
set(BINBOT_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
