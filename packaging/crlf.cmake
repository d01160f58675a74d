# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Writes a text with CR LF line ends, as Windows users' editors expect.
#   cmake -DIN=<text> -DOUT=<file> [-DZIP_README=ON] -P crlf.cmake
# With ZIP_README the text is the README of the Windows zip: its Markdown
# links become plain words, the LICENSE's named as the zip names it, every
# other one said to be in the source, which the zip does not hold.
file(READ ${IN} content)
if(ZIP_README)
  string(REGEX REPLACE "\\[`LICENSE`\\]\\(LICENSE\\)" "`LICENSE.txt`" content "${content}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)" "\\1 (in the source, not in this zip)" content
         "${content}")
endif()
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE ${OUT} "${content}")
