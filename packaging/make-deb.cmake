# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# Makes the Debian package of a Linux build, the same bytes from every build
# of one commit: the build's install tree under /usr, its program stripped
# and tied to its symbol file (kept in the build: keep_symbols), the manual pages
# and the changelog compressed without names or times, every file dated at
# SOURCE_DATE_EPOCH (by default the time of the last commit), owned by root,
# its control file made by dpkg-gencontrol (so the Installed-Size is counted
# as dpkg counts it, whatever the file system), and archived by dpkg-deb.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DVERSION=<version> -DARCHITECTURE=<Debian architecture>
#         -DOBJCOPY=<objcopy> -DPYTHON=<python3> [-DCROSS=ON [-DRUNTIME=<dir>]] -P make-deb.cmake
# (the build's target "deb" runs it). What the program depends on is found by
# dpkg-shlibdeps: natively in the packages installed here; for a cross build
# in the target's own C and C++ runtime packages, unpacked in RUNTIME by
# packaging/fetch-runtime (into the build when RUNTIME is empty).

include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/check-version.cmake)
check_version(${SOURCE_DIR} ${VERSION})

set(stage ${BUILD_DIR}/deb)
set(root ${stage}/debian/listings-rewrite)
file(REMOVE_RECURSE ${stage})
stage_install(${root} /usr)
keep_symbols(${BUILD_DIR}/listings-rewrite ${root}/usr/bin/listings-rewrite)
file(MAKE_DIRECTORY ${root}/DEBIAN)
file(COPY_FILE ${SOURCE_DIR}/packaging/control ${stage}/debian/control)
file(COPY_FILE ${SOURCE_DIR}/packaging/changelog ${stage}/debian/changelog)

set(doc ${root}/usr/share/doc/listings-rewrite)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${SOURCE_DIR}/packaging/copyright ${doc}/copyright)
file(COPY_FILE ${SOURCE_DIR}/packaging/changelog ${doc}/changelog)
run(gzip -9n ${doc}/changelog ${root}/usr/share/man/man1/listings-rewrite.1
    ${root}/usr/share/man/man1/tv_grab_listings_rewrite.1)

set(host ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${ARCHITECTURE})
set(libraries)
if(CROSS)
  if(NOT RUNTIME)
    set(RUNTIME ${BUILD_DIR}/deb-runtime)
  endif()
  # fetch-runtime moves the folder into place only once it is whole.
  if(NOT EXISTS ${RUNTIME}/root)
    run(${SOURCE_DIR}/packaging/fetch-runtime ${ARCHITECTURE} ${RUNTIME})
  endif()
  # Each runtime package's tree, with its symbols files, and where its
  # libraries lie.
  file(GLOB packages LIST_DIRECTORIES true ${RUNTIME}/packages/*)
  foreach(package ${packages})
    file(GLOB_RECURSE found ${package}/*.so*)
    list(TRANSFORM found REPLACE "/[^/]*$" "")
    list(REMOVE_DUPLICATES found)
    list(TRANSFORM found PREPEND -l)
    list(APPEND libraries -S${package} ${found})
  endforeach()
endif()
run(${CMAKE_COMMAND} -E chdir ${stage} ${host} dpkg-shlibdeps -Tdebian/listings-rewrite.substvars ${libraries}
    debian/listings-rewrite/usr/bin/listings-rewrite)
run(${CMAKE_COMMAND} -E chdir ${stage} ${host} dpkg-gencontrol -plistings-rewrite -Pdebian/listings-rewrite
    -Tdebian/listings-rewrite.substvars -fdebian/files)

# The checksums of every file, in byte order of their names.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
list(SORT files)
set(md5sums "")
foreach(name ${files})
  file(MD5 ${root}/${name} sum)
  string(APPEND md5sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

settle_tree(${root})
set(deb ${BUILD_DIR}/listings-rewrite_${VERSION}_${ARCHITECTURE}.deb)
run(dpkg-deb --root-owner-group -Zxz --build ${root} ${deb})
message(STATUS "made ${deb}")
