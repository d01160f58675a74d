# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Cross-builds the Linux program for 64-bit RISC-V (riscv64), with Debian's
# cross compiler; tests run under qemu-riscv64.
set(listings_rewrite_target riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
