# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Checks a Windows zip: the program, the README, the LICENSE, the notices
# of the code of others and the Task Scheduler's .cmd in one folder, the
# texts with CR LF line ends only, the README without links to files
# the zip does not hold, the program of the zip's bits with the version of
# its name in its resources.
#   cmake -DZIP=<listings-rewrite-VERSION-winBITS.zip> -DWORK_DIR=<scratch> -P check-zip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/check-windows-program.cmake)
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
# The README has no link that leads out of the zip: a Markdown link is one
# to a file of the source, which the zip does not hold.
file(READ ${WORK_DIR}/${folder}/README.txt readme)
if(readme MATCHES "\\]\\([^)]*\\)")
  message(FATAL_ERROR "README.txt in ${ZIP} links to a file it does not hold: ${CMAKE_MATCH_0}")
endif()
if(NOT folder MATCHES "^listings-rewrite-(.+)-win(32|64)$")
  message(FATAL_ERROR "${ZIP} is named for no version and no Windows")
endif()
check_windows_program(${WORK_DIR}/${folder}/listings-rewrite.exe ${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
message(STATUS "${ZIP}: the program, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt and listings-rewrite-task.cmd with CR LF")
file(REMOVE_RECURSE ${WORK_DIR})
