# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Cross-builds the Linux program for 32-bit x86 (i386), with Debian's cross
# compiler; tests run under qemu-i386.
set(listings_rewrite_target i386)
# Under qemu-i386 a child forked by a program on the cross compiler's own C
# library hangs or crashes before it runs a line; on the system's i386
# libraries (dpkg --add-architecture i386; libc6:i386 libstdc++6:i386) it runs.
set(cross_libraries /)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
