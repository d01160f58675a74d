# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# What the tool writes for an input that is not empty and holds no 0x1A byte:
# every line, its CRs removed, ended by CR LF, except a line holding
# "<display-name" right after a line holding "<channel id=". Tests compare
# the tool's output of the sample listings with it; run it with LC_ALL=C, as
# the input is bytes.
{ gsub(/\r/, "") }
!(index(previous, "<channel id=") && index($0, "<display-name")) { printf "%s\r\n", $0 }
{ previous = $0 }
