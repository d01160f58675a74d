# What the scripts that make the release artifacts share: a command run that
# stops the script when it fails, the date every file of an artifact
# carries, and the staging of a build's install tree.

# Runs a command; its failure stops the script.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# The date of every file in an artifact: SOURCE_DATE_EPOCH, by default the
# time of the last commit of SOURCE_DIR.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    message(FATAL_ERROR "no commit to date the artifact by: set SOURCE_DATE_EPOCH")
  endif()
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
