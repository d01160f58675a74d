# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Checks that the manual pages, the grabber and the Debian changelog carry
# the project's version (project() in CMakeLists.txt), the one the packages,
# the archive names and the Windows resources are made with: each manual page
# in its .TH line, the grabber in its line version=, the changelog in its
# latest entry.
#   cmake -DSOURCE_DIR=<source> -DVERSION=<version> -P check-version.cmake
# or include() it and call check_version().

function(check_version source version)
  foreach(page listings-rewrite tv_grab_listings_rewrite)
    file(STRINGS ${source}/doc/${page}.1 title REGEX "^\\.TH " LIMIT_COUNT 1)
    if(NOT title MATCHES " \"listings-rewrite ([^\"]*)\" ")
      message(FATAL_ERROR "the manual page ${page}.1's .TH line names no version: ${title}")
    elseif(NOT CMAKE_MATCH_1 STREQUAL version)
      message(FATAL_ERROR "the manual page ${page}.1 is of version ${CMAKE_MATCH_1}, not the project's ${version}")
    endif()
  endforeach()
  file(STRINGS ${source}/packaging/tv_grab_listings_rewrite line REGEX "^version=" LIMIT_COUNT 1)
  if(NOT line STREQUAL "version=${version}")
    message(FATAL_ERROR "packaging/tv_grab_listings_rewrite says '${line}', not version=${version}")
  endif()
  file(STRINGS ${source}/packaging/changelog entry LIMIT_COUNT 1)
  if(NOT entry MATCHES "^listings-rewrite \\(([^)]*)\\) ")
    message(FATAL_ERROR "packaging/changelog begins with no entry: ${entry}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "packaging/changelog's latest entry is of version ${CMAKE_MATCH_1}, not the project's ${version}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  check_version(${SOURCE_DIR} ${VERSION})
endif()
