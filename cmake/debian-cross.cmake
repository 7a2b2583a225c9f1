# What every cross-build for a Debian architecture shares, included by its toolchain file once
# that has set TRIPLET (the GNU triplet), DEBIAN_ARCHITECTURE and QEMU (the user-mode emulator):
# Debian's cross compilers and the architecture's multiarch libraries (dpkg --add-architecture,
# then the -dev packages with :ARCH), Qt's tools from the build machine, and the tests run through
# qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TRIPLET}-g++)
# Multiarch: the libraries and their CMake and pkg-config files are under /usr/lib/TRIPLET.
set(CMAKE_LIBRARY_ARCHITECTURE ${TRIPLET})
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# moc and rcc run here: Qt's tools of the build machine's own Qt.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEBIAN_ARCHITECTURE})
# GCC 12 reports overlapping copies inside libstdc++'s own string code at -O2 (GCC bug 105329).
set(CMAKE_CXX_FLAGS_INIT -Wno-restrict)
