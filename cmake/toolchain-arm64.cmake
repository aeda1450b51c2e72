# Cross build for the controller's 64-bit ARM (arm64), with Debian's cross
# compiler and the arm64 multiarch libraries (dpkg --add-architecture arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Built programs (tests, gtest discovery) run as they are through qemu-user,
# registered with binfmt_misc.
# Every object is built by this one compiler, so GCC's notes on the ABI change
# of parameter passing in 7.1 say nothing about this build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
