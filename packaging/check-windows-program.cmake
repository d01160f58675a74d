# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Checks a Windows program: a console program for the processor of its
# bits, with a version resource that carries the project's version, its
# description, copyright and file name, and a manifest that has it run as
# the user who starts it on the versions of Windows it names. The resources
# are read back from the .exe by mingw-w64's windres, which turns them into
# the text of a resource script.
#   cmake -DEXE=<listings-rewrite.exe> -DBITS=<32|64> -DVERSION=<version> [-DPYTHON=<python3>]
#         -P check-windows-program.cmake
# or include() it and call check_windows_program(). It reads the PE header
# with packaging/binfiles.py, by PYTHON or else the python3 on the PATH.

function(check_windows_program exe bits version)
  # The PE header: the machine and the optional header's magic of the
  # Windows target of these bits in packaging/targets.toml.
  if(NOT PYTHON)
    find_program(PYTHON NAMES python3 REQUIRED)
  endif()
  set(packaging ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  execute_process(COMMAND ${PYTHON} ${packaging}/targets.py get win${bits} pe
                  OUTPUT_VARIABLE row RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no Windows target of ${bits} bits in packaging/targets.toml")
  endif()
  set(expected_kind PE)
  foreach(field kind machine magic)
    if(NOT field STREQUAL "kind")
      string(REGEX MATCH "(^|\n)${field}=([0-9]+)" found "${row}")
      set(expected_${field} ${CMAKE_MATCH_2})
    endif()
    execute_process(COMMAND ${PYTHON} ${packaging}/binfiles.py ${field} ${exe}
                    OUTPUT_VARIABLE value ERROR_VARIABLE error RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT value STREQUAL expected_${field})
      message(FATAL_ERROR "${exe} is no ${bits}-bit Windows program: its ${field} is '${value}', "
                          "not ${expected_${field}} ${error}")
    endif()
  endforeach()

  find_program(WINDRES NAMES x86_64-w64-mingw32-windres REQUIRED)
  execute_process(COMMAND ${WINDRES} --input=${exe} --output-format=rc
                  OUTPUT_VARIABLE resources RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "windres cannot read the resources of ${exe}")
  endif()
  string(REPLACE "." ", " numbers "${version}")
  set(expected
    " FILEVERSION ${numbers}, 0\n"
    " PRODUCTVERSION ${numbers}, 0\n"
    " FILEOS 0x40004\n"  # Windows NT, 32-bit API
    " FILETYPE 0x1\n"  # an application
    "VALUE \"FileDescription\", \"Drops the first display name of each XMLTV channel\"\n"
    "VALUE \"FileVersion\", \"${version}\"\n"
    "VALUE \"ProductVersion\", \"${version}\"\n"
    "VALUE \"ProductName\", \"listings-rewrite\"\n"
    "VALUE \"LegalCopyright\", \"Copyright (c) 2026 the listings-rewrite developers\"\n"
    "VALUE \"OriginalFilename\", \"listings-rewrite.exe\"\n"
    "1 24 /* RT_MANIFEST */\n"
    "name=\"\"listings-rewrite\"\" version=\"\"${version}.0\"\""
    "<requestedExecutionLevel level=\"\"asInvoker\"\" uiAccess=\"\"false\"\"/>"
    "<supportedOS Id=\"\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"\"/>"  # Vista
    "<supportedOS Id=\"\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"\"/>"  # 7
    "<supportedOS Id=\"\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"\"/>"  # 8
    "<supportedOS Id=\"\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"\"/>"  # 8.1
    "<supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"/>"  # 10 and 11
  )
  foreach(line IN LISTS expected)
    string(FIND "${resources}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the resources of ${exe} lack: ${line}\n${resources}")
    endif()
  endforeach()
  # One version resource and one manifest, nothing else.
  string(REGEX MATCHALL "/\\* Type: [^ \n]+" types "${resources}")
  if(NOT types STREQUAL "/* Type: version;/* Type: 24")
    message(FATAL_ERROR "${exe} holds the resources ${types}, not one version and one manifest")
  endif()
  message(STATUS "${exe}: ${bits}-bit, version ${version} and a manifest in its resources")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  check_windows_program(${EXE} ${BITS} ${VERSION})
endif()
