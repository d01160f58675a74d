# Writes a text with CR LF line ends, as Windows users' editors expect.
#   cmake -DIN=<text> -DOUT=<file> -P crlf.cmake
file(READ ${IN} content)
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE ${OUT} "${content}")
