# The arm64 build (64-bit Raspberry Pi OS and Debian on ARM), cross-built on Debian:
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake; scripts/cross-build arm64 does it all.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TRIPLET aarch64-linux-gnu)
set(DEBIAN_ARCHITECTURE arm64)
set(QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
