# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Checks a Windows zip: the program, the README, the LICENSE, the notices
# of the code of others and the Task Scheduler's .cmd in one folder, the
# texts with CR LF line ends only, the README the Windows text (no
# Markdown, the zip's version and bits and the project's address), the
# program of the zip's bits with the version of its name in its resources.
#   cmake -DZIP=<listings-rewrite-VERSION-winBITS.zip> -DWORK_DIR=<scratch> -P check-zip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check-windows-program.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/control-field.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
get_filename_component(folder ${ZIP} NAME)
string(REGEX REPLACE "\\.zip$" "" folder "${folder}")
file(GLOB_RECURSE found RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(SORT found)
set(expected ${folder}/LICENSE.txt ${folder}/README.txt ${folder}/THIRD-PARTY-NOTICES.txt ${folder}/listings-rewrite-task.cmd
    ${folder}/listings-rewrite.exe)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds ${found}, not ${expected}")
endif()
foreach(text LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt listings-rewrite-task.cmd)
  # In hexadecimal, a byte a word: a plain read would drop the CRs.
  file(READ ${WORK_DIR}/${folder}/${text} content HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${content}")
  string(REPLACE "0d 0a " "" rest "${bytes}")
  if(NOT bytes MATCHES "0d 0a " OR rest MATCHES "(^| )0[ad] ")
    message(FATAL_ERROR "${text} in ${ZIP} has a line end other than CR LF")
  endif()
endforeach()
if(NOT folder MATCHES "^listings-rewrite-(.+)-win(32|64)$")
  message(FATAL_ERROR "${ZIP} is named for no version and no Windows")
endif()
set(version ${CMAKE_MATCH_1})
set(bits ${CMAKE_MATCH_2})
# The README is the Windows text: plain text, no Markdown (a link, code in
# backquotes, a heading of hashes, bold of stars or underscores), and it
# names the zip's version, its bits and the project's address,
# packaging/control's Homepage.
file(READ ${WORK_DIR}/${folder}/README.txt readme)
if(readme MATCHES "\\]\\([^)]*\\)|`|(^|\n)#|\\*\\*|__")
  message(FATAL_ERROR "README.txt in ${ZIP} is Markdown, not the Windows text: ${CMAKE_MATCH_0}")
endif()
control_field(${CMAKE_CURRENT_LIST_DIR}/control Homepage homepage)
foreach(named "${homepage}" "${folder}" "for Windows, ${bits}-bit")
  string(FIND "${readme}" "${named}" at)
  if(at EQUAL -1 OR named STREQUAL "")
    message(FATAL_ERROR "README.txt in ${ZIP} does not name \"${named}\"")
  endif()
endforeach()
check_windows_program(${WORK_DIR}/${folder}/listings-rewrite.exe ${bits} ${version})
message(STATUS "${ZIP}: the program, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt and listings-rewrite-task.cmd with CR LF")
file(REMOVE_RECURSE ${WORK_DIR})
