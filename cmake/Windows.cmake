# The Windows build, cross-built with cmake/mingw-w64-x86_64.cmake and tested under Wine: each
# folder's CMakeLists picks its Windows sources.
# GCC 12 reports overlapping copies inside libstdc++'s own string code at -O2 (GCC bug 105329).
add_compile_options(-Wno-restrict)
# No runtime DLLs to ship or to find under Wine.
add_link_options(-static -static-libgcc -static-libstdc++)
# Every program in the build's own folder, as the installer and the tests find them: a test
# starts the program beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
