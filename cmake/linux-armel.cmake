# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Cross-builds the Linux program for 32-bit ARM with the soft-float calling
# convention (armel: ARMv5TE, no floating-point unit needed), which runs on
# every 32-bit ARM that runs Linux, the ARMv6 of the first Raspberry Pi and
# the Pi Zero among them, with Debian's cross compiler. Tests run under
# qemu-arm as the Pi Zero's processor (ARM1176), on which ARMv7 code stops.
set(listings_rewrite_target armel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
