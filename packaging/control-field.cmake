# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# control_field(CONTROL NAME OUT) sets OUT to the value of the field NAME of
# the Debian control file CONTROL, without the spaces around it. It fails
# unless CONTROL gives the field exactly once.
function(control_field control name out)
  file(STRINGS ${control} fields REGEX "^${name}:")
  list(LENGTH fields count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${control} has ${count} ${name} fields, not 1")
  endif()
  string(REGEX REPLACE "^${name}:" "" value "${fields}")
  string(STRIP "${value}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
