# The display's board: 32-bit ARM Linux with hard float, built with Debian's cross toolchain
# against the :armhf packages of the multiarch tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Libraries and headers of the target come from the multiarch folders only.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_PREFIX_PATH /usr/lib/arm-linux-gnueabihf/cmake)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# Tests run on an emulated ARM CPU.
# The runtime libraries are the multiarch :armhf ones (libc6, libstdc++6), which the loader finds
# in the host folders; the cross toolchain's own copies are for linking only.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
