# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Writes a text with CR LF line ends, as Windows users' editors expect.
#   cmake -DIN=<text> -DOUT=<file> [-DVERSION=<version> -DBITS=<32 or 64> -DCONTROL=<control>] -P crlf.cmake
# With CONTROL the text is a template: @VERSION@, @BITS@ and @HOMEPAGE@
# become the version, the bits and the Homepage of the Debian control file
# CONTROL (the project's address). A template that names any other @NAME@
# fails.
file(READ ${IN} content)
if(CONTROL)
  file(STRINGS ${CONTROL} homepages REGEX "^Homepage:")
  list(LENGTH homepages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${CONTROL} has ${count} Homepage fields, not 1")
  endif()
  string(REGEX REPLACE "^Homepage:[ \t]*" "" HOMEPAGE "${homepages}")
  string(STRIP "${HOMEPAGE}" HOMEPAGE)
  string(REGEX REPLACE "@(VERSION|BITS|HOMEPAGE)@" "" others "${content}")
  if(others MATCHES "@[A-Za-z_]+@")
    message(FATAL_ERROR "${IN} names ${CMAKE_MATCH_0}, which this script does not replace")
  endif()
  string(CONFIGURE "${content}" content @ONLY)
endif()
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE ${OUT} "${content}")
