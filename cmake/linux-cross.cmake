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
# Sets `variable` to one key of the target's row.
function(listings_rewrite_target_key variable key)
  execute_process(COMMAND python3 ${listings_rewrite_table} get ${listings_rewrite_target} ${key}
                  RESULT_VARIABLE status OUTPUT_VARIABLE value ERROR_VARIABLE error
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The toolchain reads its target from packaging/targets.toml with python3, "
                        "which did not run (${status}): apt-get install python3")
  elseif(NOT status EQUAL 0)
    message(FATAL_ERROR "The toolchain found no ${key} of the target ${listings_rewrite_target}: ${error}")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()
listings_rewrite_target_key(CMAKE_SYSTEM_PROCESSOR processor)
listings_rewrite_target_key(cross_triple triple)
listings_rewrite_target_key(cross_qemu qemu)
listings_rewrite_target_key(cross_qemu_cpu qemu_cpu)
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
