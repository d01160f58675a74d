# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Writes a text with CR LF line ends, as Windows users' editors expect.
#   cmake -DIN=<text> -DOUT=<file> [-DVERSION=<version> -DBITS=<32 or 64> -DCONTROL=<control>] -P crlf.cmake
# With CONTROL the text is a template: @VERSION@, @BITS@ and @HOMEPAGE@
# become the version, the bits and the Homepage of the Debian control file
# CONTROL (the project's address). A template that names any other @NAME@
# fails.
include(${CMAKE_CURRENT_LIST_DIR}/control-field.cmake)
file(READ ${IN} content)
if(CONTROL)
  control_field(${CONTROL} Homepage HOMEPAGE)
  string(REGEX REPLACE "@(VERSION|BITS|HOMEPAGE)@" "" others "${content}")
  if(others MATCHES "@[A-Za-z_]+@")
    message(FATAL_ERROR "${IN} names ${CMAKE_MATCH_0}, which this script does not replace")
  endif()
  string(CONFIGURE "${content}" content @ONLY)
endif()
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE ${OUT} "${content}")
