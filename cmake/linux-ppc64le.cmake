# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Cross-builds the Linux program for 64-bit little-endian POWER (ppc64el,
# the ELFv2 ABI), with Debian's cross compiler; tests run under qemu-ppc64le.
set(listings_rewrite_target ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
