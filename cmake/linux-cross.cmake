# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# The part of the Linux cross toolchains that they share. Included by the
# toolchain file of each processor, which names its row of
# packaging/targets.toml (`listings_rewrite_target`, the Debian architecture
# of its packages) and may name where qemu finds the programs' libraries
# (`cross_libraries`). The row gives the processor, Debian's cross compiler
# for its triple, with its libraries in /usr/<triple>, and qemu's user-mode
# emulator, through which the tests run the programs built here. CMake reads
# a toolchain file again in every try_compile, so this file sets the same
# variables each time it is read.
set(listings_rewrite_table ${CMAKE_CURRENT_LIST_DIR}/../packaging/targets.py)
if(NOT listings_rewrite_target)
  message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: the toolchain file names no target (listings_rewrite_target)")
endif()
# The keys of the target's row, one a line, read at once: CMake reads this
# file again for every check it compiles.
set(listings_rewrite_keys processor triple qemu qemu_cpu)
execute_process(COMMAND python3 ${listings_rewrite_table} get ${listings_rewrite_target} ${listings_rewrite_keys}
                RESULT_VARIABLE status OUTPUT_VARIABLE values ERROR_VARIABLE error
                ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "The toolchain reads its target from packaging/targets.toml with python3, "
                      "which did not run (${status}): apt-get install python3")
elseif(NOT status EQUAL 0)
  string(REPLACE ";" ", " keys "${listings_rewrite_keys}")
  message(FATAL_ERROR "The toolchain found no ${keys} of the target ${listings_rewrite_target}: ${error}")
endif()
# One value a line, an empty one an empty line: a list of four.
string(REGEX REPLACE "\n$" "" values "${values}")
string(REPLACE "\n" ";" values "${values}")
list(LENGTH values count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "The toolchain read ${count} values of ${listings_rewrite_keys} for ${listings_rewrite_target}, not 4")
endif()
list(GET values 0 CMAKE_SYSTEM_PROCESSOR)
list(GET values 1 cross_triple)
list(GET values 2 cross_qemu)
list(GET values 3 cross_qemu_cpu)
set(debian_architecture ${listings_rewrite_target})
if(NOT cross_qemu)
  message(FATAL_ERROR "The target ${listings_rewrite_target} runs under no qemu (its emulator in packaging/targets.toml)")
endif()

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
# The processor qemu emulates, when the row names one; by default one that
# has every instruction qemu knows.
if(cross_qemu_cpu)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${cross_qemu_cpu})
endif()
