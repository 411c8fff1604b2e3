# Cross build for 64-bit ARM with Debian's cross toolchain, against Debian's
# arm64 packages installed beside the amd64 ones (multiarch). The arm64 Qt's
# own configuration points moc, uic and rcc at the host's tools.
# Tests and the program run under qemu-user; binfmt_misc is not assumed, so
# ctest starts them through the emulator. qemu is run without
# -L /usr/aarch64-linux-gnu: with it, the cross toolchain's loader is paired
# with the libc of libc6:arm64, and a program that starts a thread (Qt
# Test's watchdog does) spins forever in pthread_create. Without it, the
# multiarch loader finds everything in /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
