# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Installs the build into a fresh tree, once with --prefix and once with
# DESTDIR, and checks that the tree holds the tool, the XMLTV grabber,
# their manual pages, the README and the guide, that the installed tool
# runs, and that the example service starts the program where the install
# put it (a static build's, where the tarball's README says to copy it:
# /usr/local/bin).
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> [-DEMULATOR=<words joined by |>] [-DSTATIC=ON]
#         -P check_install.cmake

string(REPLACE "|" ";" emulator "${EMULATOR}")

function(check_tree root prefix)
  foreach(file bin/listings-rewrite share/man/man1/listings-rewrite.1 bin/tv_grab_listings_rewrite
               share/man/man1/tv_grab_listings_rewrite.1 share/doc/listings-rewrite/README.md
               share/doc/listings-rewrite/guide.md)
    if(NOT EXISTS "${root}/${file}")
      message(FATAL_ERROR "missing after install: ${root}/${file}")
    endif()
  endforeach()
  if(STATIC)
    set(prefix /usr/local)
  endif()
  file(STRINGS "${root}/share/doc/listings-rewrite/examples/listings-rewrite.service" starts REGEX "^ExecStart=")
  if(NOT starts STREQUAL "ExecStart=${prefix}/bin/listings-rewrite")
    message(FATAL_ERROR "the installed service starts ${starts}, not ${prefix}/bin/listings-rewrite")
  endif()
  set(run "${WORK_DIR}/run")
  file(REMOVE_RECURSE "${run}")
  file(MAKE_DIRECTORY "${run}")
  file(WRITE "${run}/xmltvListings.xml" "<channel id=\"a\">\n<display-name>A</display-name>\n<display-name>B</display-name>\n")
  execute_process(COMMAND ${emulator} "${root}/bin/listings-rewrite" WORKING_DIRECTORY "${run}" RESULT_VARIABLE status)
  # Compared in hexadecimal: a plain read would lose the CRs.
  file(READ "${run}/Listings.xml" output HEX)
  string(HEX "<channel id=\"a\">\r\n<display-name>B</display-name>\r\n" expected)
  if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
    message(FATAL_ERROR "the installed tool does not run as it should (status ${status})")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --prefix failed")
endif()
check_tree("${WORK_DIR}/prefix" "${WORK_DIR}/prefix")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${WORK_DIR}/staging"
                        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr/local
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install with DESTDIR failed")
endif()
check_tree("${WORK_DIR}/staging/usr/local" /usr/local)
