# Cross build with a Debian cross compiler and the multiarch libraries of the
# target (dpkg --add-architecture), for the controller's ARM boards. The
# toolchain file of a target sets QOV_CROSS_TRIPLE and CMAKE_SYSTEM_PROCESSOR
# and includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QOV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QOV_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QOV_CROSS_TRIPLE} /usr/lib/${QOV_CROSS_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${QOV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Built programs (tests, gtest discovery) run as they are through qemu-user,
# registered with binfmt_misc.
# Every object is built by this one compiler, so GCC's notes on the ABI change
# of parameter passing in 7.1 say nothing about this build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
