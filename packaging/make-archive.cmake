# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Makes the archive of a build, the same bytes from every build of one
# commit: the build's install tree, stripped, its program tied to its symbol
# file (kept in the build: keep_symbols), with the notices of the code of
# others in the program (THIRD-PARTY-NOTICES), in one folder NAME, entries in
# byte order of their names, every one dated at SOURCE_DATE_EPOCH (by default
# the time of the last commit), owned by 0:0, with modes that do not depend
# on the umask; a gzip-compressed tar (without the name and time gzip would
# store) or a zip (without the owner and the extra times zip would store).
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DNAME=<name> -DFORMAT=<tar.gz|zip>
#         -DOBJCOPY=<objcopy> -DCOMPILER=<c++> -DPYTHON=<python3> -P make-archive.cmake
# (the build's target "tarball" or "zip" runs it). Makes BUILD_DIR/NAME.FORMAT.

include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)

set(stage ${BUILD_DIR}/archive)
stage_install(${stage}/${NAME} /)
if(FORMAT STREQUAL "zip")
  set(built listings-rewrite.exe)
  set(program listings-rewrite.exe)
  set(notices ${stage}/${NAME}/THIRD-PARTY-NOTICES.txt)
else()
  set(built listings-rewrite)
  set(program bin/listings-rewrite)
  set(notices ${stage}/${NAME}/share/doc/listings-rewrite/THIRD-PARTY-NOTICES)
endif()
keep_symbols(${BUILD_DIR}/${built} ${stage}/${NAME}/${program})
# The code of others that the static program holds, with its licences
# (packaging/third-party-notices); in the zip with CR LF line ends.
run(${SOURCE_DIR}/packaging/third-party-notices ${program} ${COMPILER} OUTPUT_FILE ${notices})
if(FORMAT STREQUAL "zip")
  file(READ ${notices} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${notices} "${text}")
endif()
settle_tree(${stage})
set(archive ${BUILD_DIR}/${NAME}.${FORMAT})
file(REMOVE ${archive})
if(FORMAT STREQUAL "tar.gz")
  run(tar --create --file=${BUILD_DIR}/${NAME}.tar --directory=${stage} --format=gnu --sort=name
      --owner=0 --group=0 --numeric-owner --mtime=@${epoch} ${NAME})
  run(gzip -9n --force ${BUILD_DIR}/${NAME}.tar)
elseif(FORMAT STREQUAL "zip")
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
  list(SORT entries)
  # Zip dates are local times: read here as UTC.
  run(${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E env TZ=UTC0
      zip --quiet -9 -X --no-dir-entries ${archive} ${entries})
else()
  message(FATAL_ERROR "no archive format ${FORMAT}")
endif()
message(STATUS "made ${archive}")
