# Cross build for the controller's 32-bit ARM (armhf), with Debian's cross
# compiler and the armhf multiarch libraries (dpkg --add-architecture armhf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Built programs (tests, gtest discovery) run as they are through qemu-user,
# registered with binfmt_misc.
# Every object is built by this one compiler, so GCC's notes on the ABI change
# of parameter passing in 7.1 say nothing about this build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
