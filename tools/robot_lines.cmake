# The default track's robot lines, kept trained in tools/robot_lines/ beside "inputs.sha256", the
# digest of every source the training depends on. Training takes minutes, so a build copies the
# kept files into the staging folder, and trains again only when a source differs from the
# recorded ones. Included by tools/CMakeLists.txt for the list of inputs, and run as a script:
#
#   cmake -DMODE=stage -DSOURCE_DIR=<tree> -DDATA=<staging folder> -DSCRATCH=<folder>
#         -DTOOL=<gen_robot_lines> -P robot_lines.cmake
#     copies the kept lines into <DATA>/rabbithill/, or trains them there when the inputs differ.
#   MODE=refresh  trains from a copy of <DATA> and writes the lines and the digest into the tree.
#   MODE=check    trains from a copy of <DATA> and fails unless the kept lines and digest match.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

set(KX_ROBOT_LINE_FILES lines_novice lines_amateur lines_expert)

# Every file the trained bytes can depend on, relative to root and sorted: the libraries
# gen_robot_lines links (the bike, race and track code and all below them), the generators of
# the data it reads and the build files that set how they are compiled. More rather than fewer:
# a file here that does not matter costs one needless training, a missing one ships stale lines.
function(kx_robot_lines_inputs root out)
  set(glob_args)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(glob_args CONFIGURE_DEPENDS)
  endif()
  file(GLOB files ${glob_args} LIST_DIRECTORIES false RELATIVE ${root} ${root}/CMakeLists.txt
    ${root}/tools/CMakeLists.txt ${root}/tools/*.cpp ${root}/tools/*.h ${root}/tools/*.cmake)
  foreach(folder platform services shapes terrain sim race ui)
    file(GLOB_RECURSE found ${glob_args} LIST_DIRECTORIES false RELATIVE ${root}
      ${root}/${folder}/*)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The inputs' digest as sha256sum lists it ("<sha256>  <path>" a line), so "sha256sum -c" checks
# a tree against it and a stale digest shows which files changed.
function(kx_robot_lines_digest root out)
  kx_robot_lines_inputs(${root} files)
  set(text "")
  foreach(file ${files})
    file(SHA256 ${root}/${file} hash)
    string(APPEND text "${hash}  ${file}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

set(kept ${SOURCE_DIR}/tools/robot_lines)

# The files whose line differs between two digests, at most a few, for the message.
function(changed_inputs recorded current out)
  string(REPLACE "\n" ";" recorded_lines "${recorded}")
  string(REPLACE "\n" ";" current_lines "${current}")
  set(changed)
  foreach(line ${current_lines} ${recorded_lines})
    list(FIND recorded_lines "${line}" in_recorded)
    list(FIND current_lines "${line}" in_current)
    if(in_recorded EQUAL -1 OR in_current EQUAL -1)
      string(REGEX REPLACE "^[0-9a-f]+  " "" name "${line}")
      list(APPEND changed ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES changed)
  list(LENGTH changed count)
  if(count EQUAL 0)
    set(changed "none listed")
  elseif(count GREATER 5)
    list(SUBLIST changed 0 5 changed)
    list(APPEND changed "...")
  endif()
  string(REPLACE ";" ", " changed "${changed}")
  set(${out} "${changed}" PARENT_SCOPE)
endfunction()

# Copies from over to when they differ: into a temporary file beside to, renamed over it once
# whole, so that a build stopped or a disk filled mid-copy never leaves a cut file under the name
# (the archive would ship it).
function(copy from to)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${from} ${to}
    RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
  if(differs EQUAL 0)
    return()
  endif()
  set(temp ${to}.new)
  file(REMOVE ${temp})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${from} ${temp} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${temp})
    message(FATAL_ERROR "Cannot copy ${from} to ${to}")
  endif()
  file(RENAME ${temp} ${to})
endfunction()

# Runs the tool on data for all three skills side by side, its progress shown as it goes.
function(train data)
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  execute_process(COMMAND ${TOOL} ${data} ${SCRATCH}/homes 0 1 2 RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Recording the robot lines failed (gen_robot_lines: ${result})")
  endif()
endfunction()

# A copy of the staging folder without any lines, so that the training starts from none and the
# build's own staging folder is left alone.
function(copy_data_without_lines out)
  set(copy ${SCRATCH}-data)
  file(REMOVE_RECURSE ${copy})
  file(COPY ${DATA}/ DESTINATION ${copy} PATTERN "lines_*" EXCLUDE)
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

kx_robot_lines_digest(${SOURCE_DIR} digest)
set(recorded "")
if(EXISTS ${kept}/inputs.sha256)
  file(READ ${kept}/inputs.sha256 recorded)
endif()

if(MODE STREQUAL "stage")
  if(digest STREQUAL recorded)
    foreach(name ${KX_ROBOT_LINE_FILES})
      copy(${kept}/${name} ${DATA}/rabbithill/${name})
    endforeach()
    message(STATUS "Robot lines of rabbithill: the kept lines fit their sources, copied")
  else()
    changed_inputs("${recorded}" "${digest}" changed)
    message(STATUS "Robot lines of rabbithill: their sources changed since tools/robot_lines was "
      "trained (${changed}); training them again, three skills side by side, a few minutes "
      "(scripts/train-robot-lines.sh keeps the new lines)")
    train(${DATA})
  endif()
elseif(MODE STREQUAL "refresh")
  copy_data_without_lines(data)
  message(STATUS "Training the robot lines of rabbithill, three skills side by side, a few "
    "minutes")
  train(${data})
  set(same 1)
  foreach(name ${KX_ROBOT_LINE_FILES})
    if(EXISTS ${kept}/${name})
      file(SHA256 ${kept}/${name} old)
    else()
      set(old none)
    endif()
    file(SHA256 ${data}/rabbithill/${name} new)
    if(NOT old STREQUAL new)
      set(same 0)
    endif()
    copy(${data}/rabbithill/${name} ${kept}/${name})
  endforeach()
  file(WRITE ${kept}/inputs.sha256 "${digest}")
  file(REMOVE_RECURSE ${data} ${SCRATCH})
  if(NOT same)
    message(STATUS "tools/robot_lines: new lines and their digest written; commit them")
  elseif(NOT digest STREQUAL recorded)
    message(STATUS "tools/robot_lines: the lines came out as they were, their digest names the "
      "sources of now; commit it")
  else()
    message(STATUS "tools/robot_lines: the lines and their digest were current already")
  endif()
elseif(MODE STREQUAL "check")
  if(NOT digest STREQUAL recorded)
    changed_inputs("${recorded}" "${digest}" changed)
    message(SEND_ERROR "tools/robot_lines/inputs.sha256 is stale: sources changed since the "
      "lines were trained (${changed}); scripts/train-robot-lines.sh trains them again")
  endif()
  copy_data_without_lines(data)
  train(${data})
  foreach(name ${KX_ROBOT_LINE_FILES})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${kept}/${name}
      ${data}/rabbithill/${name} RESULT_VARIABLE differs)
    if(differs)
      message(SEND_ERROR "tools/robot_lines/${name} differs from the lines trained now; "
        "scripts/train-robot-lines.sh trains them again")
    else()
      message(STATUS "tools/robot_lines/${name}: the same bytes as trained now")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${data} ${SCRATCH})
else()
  message(FATAL_ERROR "robot_lines.cmake: MODE is stage, refresh or check")
endif()
