# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# The part of the Linux cross toolchains that they share: Debian's cross
# compiler for `cross_triple`, its libraries in /usr/<triple>, and qemu's
# user-mode emulator for `cross_qemu`, through which the tests run the
# programs built here. Included by the toolchain file of each processor,
# which also names the Debian architecture of its packages
# (`debian_architecture`) and may name the processor qemu emulates
# (`cross_qemu_cpu`; by default one that has every instruction it knows).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# -L: where the emulated program finds its dynamic loader and libraries; by
# default the cross compiler's own.
if(NOT DEFINED cross_libraries)
  set(cross_libraries /usr/${cross_triple})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${cross_qemu} -L ${cross_libraries})
if(DEFINED cross_qemu_cpu)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${cross_qemu_cpu})
endif()
