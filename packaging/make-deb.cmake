# Makes the Debian package of a native Linux build, the same bytes from every
# build of one commit: the build's install tree under /usr, with the manual
# page and the changelog compressed without names or times, every file dated
# at SOURCE_DATE_EPOCH (by default the time of the last commit), owned by
# root, and archived by dpkg-deb.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DVERSION=<version> -P make-deb.cmake
# (the build's target "deb" runs it).

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed: ${command}")
  endif()
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    message(FATAL_ERROR "no commit to date the package by: set SOURCE_DATE_EPOCH")
  endif()
endif()

set(stage ${BUILD_DIR}/deb)
set(root ${stage}/root)
file(REMOVE_RECURSE ${stage})
run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr --strip)

set(doc ${root}/usr/share/doc/listings-rewrite)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${SOURCE_DIR}/packaging/copyright ${doc}/copyright)
file(COPY_FILE ${SOURCE_DIR}/packaging/changelog ${doc}/changelog)
run(gzip -9n ${doc}/changelog ${root}/usr/share/man/man1/listings-rewrite.1)

# What the binary needs of the system's libraries, as dpkg-shlibdeps finds it
# from a control file of its own.
file(WRITE ${stage}/shlibs/debian/control "Source: listings-rewrite\n\nPackage: listings-rewrite\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O -e${root}/usr/bin/listings-rewrite WORKING_DIRECTORY ${stage}/shlibs
                OUTPUT_VARIABLE shlibs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status
                ERROR_VARIABLE warnings)  # it would rather see a package's own tree
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${shlibs}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND du -sk --apparent-size ${root}/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")

file(MAKE_DIRECTORY ${root}/DEBIAN)
file(WRITE ${root}/DEBIAN/control "Package: listings-rewrite
Version: ${VERSION}
Architecture: ${architecture}
Maintainer: listings-rewrite developers <dev@listings-rewrite.invalid>
Installed-Size: ${size}
Depends: ${depends}
Section: utils
Priority: optional
Description: drop the first display name of each XMLTV channel
 Reads xmltvListings.xml from the current directory and writes Listings.xml
 beside it without the display-name line that directly follows each channel
 line, with CR LF line ends.
")
run(${CMAKE_COMMAND} -E chdir ${root} sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums")
run(find ${root} -type d -exec chmod 0755 {} +)
run(find ${root}/usr/share ${root}/DEBIAN -type f -exec chmod 0644 {} +)
run(find ${root} -exec touch -h -d @${epoch} {} +)
set(deb ${BUILD_DIR}/listings-rewrite_${VERSION}_${architecture}.deb)
run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
    dpkg-deb --root-owner-group -Zxz --build ${root} ${deb})
message(STATUS "made ${deb}")
