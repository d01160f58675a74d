# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Cross-builds the Linux program for IBM Z (s390x), the big-endian build, with
# Debian's cross compiler; tests run under qemu-s390x.
set(listings_rewrite_target s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
