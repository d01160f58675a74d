# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Cross-builds the Linux program for 32-bit ARM with hardware floating point
# (armhf: ARMv7, NEON optional), with Debian's cross compiler; tests run under
# qemu-arm.
set(listings_rewrite_target armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
