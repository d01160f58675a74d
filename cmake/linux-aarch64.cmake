# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Cross-builds the Linux program for 64-bit ARM (arm64), what small home
# servers run, with Debian's cross compiler; tests run under qemu-aarch64.
set(listings_rewrite_target arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
