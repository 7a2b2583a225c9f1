# The armhf build (32-bit Raspberry Pi OS and Debian on ARM), cross-built on Debian:
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake; scripts/cross-build armhf does it
# all.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TRIPLET arm-linux-gnueabihf)
set(DEBIAN_ARCHITECTURE armhf)
set(QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
