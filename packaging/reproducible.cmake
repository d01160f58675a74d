# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

# What the scripts that make the release artifacts share: a command run that
# stops the script when it fails, the date every file of an artifact
# carries, the staging of a build's install tree, and the symbol file of its
# program.

# Runs a command; its failure stops the script. OUTPUT_FILE FILE at the end
# sends its standard output there.
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 run "" "OUTPUT_FILE" "")
  set(output)
  if(run_OUTPUT_FILE)
    set(output OUTPUT_FILE ${run_OUTPUT_FILE})
  endif()
  execute_process(COMMAND ${run_UNPARSED_ARGUMENTS} ${output} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${run_UNPARSED_ARGUMENTS}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# The date of every file in an artifact: SOURCE_DATE_EPOCH, by default the
# time of the last commit of SOURCE_DIR. The commands run from here find it
# in their environment too, where the tools take it from: without it
# mingw-w64's strip writes the time of day into a Windows program's header,
# and dpkg-deb dates the package's members at the time of the build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    message(FATAL_ERROR "no commit to date the artifact by: set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

# Installs the build, stripped, under `root` with the prefix `prefix`.
function(stage_install root prefix)
  file(REMOVE_RECURSE ${root})
  run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)
endfunction()

# Gives the tree under `root` modes that do not depend on the umask (0755
# for folders and programs, 0644 for the rest) and dates every entry at the
# epoch.
function(settle_tree root)
  run(chmod -R u=rwX,go=rX ${root})
  run(find ${root} -exec touch -h -d @${epoch} {} +)
endfunction()

# Keeps the symbols and the line table of the built program `program` apart
# from the stripped copy `staged` that the artifact ships: in
# BUILD_DIR/symbols/.build-id/XX/REST.debug, named by the program's build id
# (the GNU build id of an ELF program, the signature of a PE program's
# CodeView record, which the link makes from its build id), as debuggers and
# addr2line look for it; ties `staged` to it by a debug link
# (.gnu_debuglink: its name and checksum); and writes the build id to
# BUILD_DIR/symbols/build-id. Needs OBJCOPY of the build's toolchain, and
# PYTHON, which reads the build id with packaging/binfiles.py.
function(keep_symbols program staged)
  set(id)
  if(PYTHON)
    execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/packaging/binfiles.py build_id ${program}
                    OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  endif()
  if(NOT PYTHON OR NOT status EQUAL 0 OR id STREQUAL "")
    message(FATAL_ERROR "no build id of ${program} (read with packaging/binfiles.py by Python 3: '${PYTHON}')")
  endif()
  string(SUBSTRING ${id} 0 2 first)
  string(SUBSTRING ${id} 2 -1 rest)
  set(symbols ${BUILD_DIR}/symbols)
  file(REMOVE_RECURSE ${symbols})
  file(MAKE_DIRECTORY ${symbols}/.build-id/${first})
  set(debug ${symbols}/.build-id/${first}/${rest}.debug)
  run(${OBJCOPY} --only-keep-debug ${program} ${debug})
  run(${OBJCOPY} --add-gnu-debuglink=${debug} ${staged})
  file(WRITE ${symbols}/build-id "${id}\n")
endfunction()
