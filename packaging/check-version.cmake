# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Checks that the manual page and the Debian changelog carry the project's
# version (project() in CMakeLists.txt), the one the packages, the archive
# names and the Windows resources are made with: the manual page in its .TH
# line, the changelog in its latest entry.
#   cmake -DSOURCE_DIR=<source> -DVERSION=<version> -P check-version.cmake
# or include() it and call check_version().

function(check_version source version)
  file(STRINGS ${source}/doc/listings-rewrite.1 title REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT title MATCHES " \"listings-rewrite ([^\"]*)\" ")
    message(FATAL_ERROR "the manual page's .TH line names no version: ${title}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "the manual page is of version ${CMAKE_MATCH_1}, not the project's ${version}")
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
