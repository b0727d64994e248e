# Holds the layers to their one direction, run/ -> outbound/ -> host/, at
# build time: the libraries share one include directory, so the compiler
# would take an include against the arrows without a word.
#
#   cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P check_layers.cmake
#
# scans every #include in <tree>/host, <tree>/outbound and <tree>/run, names
# each one that runs upward, fails if there is one, and touches STAMP if
# there is none. Included from CMakeLists.txt it only defines the functions.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.16)
endif()

# What each layer may include, itself first.
set(HOLDXFER_LAYERS host outbound run)
set(HOLDXFER_LAYER_MAY_host host)
set(HOLDXFER_LAYER_MAY_outbound outbound host)
set(HOLDXFER_LAYER_MAY_run run outbound host)

# holdxfer_layer_files(OUT ROOT [CONFIGURE_DEPENDS]): the sources and headers
# of every layer under ROOT, absolute and sorted. The build re-runs the
# check when any of them changes, so this is the one place that says which
# files are scanned.
function(holdxfer_layer_files out root)
  set(patterns)
  foreach(layer IN LISTS HOLDXFER_LAYERS)
    foreach(ext cpp cc h hpp inc)
      list(APPEND patterns "${root}/${layer}/*.${ext}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE files ${ARGN} ${patterns})
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# holdxfer_include_target(OUT ROOT FILE INCLUDE): the file, relative to ROOT,
# that a quoted include names, as the compiler would find it: beside the
# including file first, then under ROOT (the one include directory). A
# header that does not exist yet is taken from ROOT when it names a layer
# there, else from beside the file. OUT is empty for a file outside ROOT.
function(holdxfer_include_target out root file include)
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(beside "${include}" ABSOLUTE BASE_DIR "${dir}")
  get_filename_component(top "${include}" ABSOLUTE BASE_DIR "${root}")
  if(EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
    set(found "${beside}")
  elseif(EXISTS "${top}" AND NOT IS_DIRECTORY "${top}")
    set(found "${top}")
  else()
    file(RELATIVE_PATH rel "${root}" "${top}")
    string(REGEX MATCH "^[^/]+" first "${rel}")
    if(first IN_LIST HOLDXFER_LAYERS)
      set(found "${top}")
    else()
      set(found "${beside}")
    endif()
  endif()
  file(RELATIVE_PATH rel "${root}" "${found}")
  if(rel MATCHES "^\\.\\./" OR IS_ABSOLUTE "${rel}")
    set(rel "")
  endif()
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# holdxfer_check_layers(ROOT): one line on stderr for each include against
# the arrows, then a fatal error if there was any.
function(holdxfer_check_layers root)
  get_filename_component(root "${root}" ABSOLUTE)
  holdxfer_layer_files(files "${root}")
  set(faults 0)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name "${root}" "${file}")
    string(REGEX MATCH "^[^/]+" layer "${name}")
    file(READ "${file}" text)
    # Only include lines matter; the characters that split or group CMake
    # lists go first, so that each element is one line of the file.
    foreach(c ";" "[" "]" "\\")
      string(REPLACE "${c}" " " text "${text}")
    endforeach()
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(include "${CMAKE_MATCH_1}")
      holdxfer_include_target(target "${root}" "${file}" "${include}")
      if(target STREQUAL "")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+/" to "${target}")
      string(REGEX REPLACE "/$" "" to "${to}")
      if(to IN_LIST HOLDXFER_LAYER_MAY_${layer})
        continue()
      endif()
      set(may)
      foreach(l IN LISTS HOLDXFER_LAYER_MAY_${layer})
        list(APPEND may "${l}/")
      endforeach()
      list(POP_BACK may last)
      list(JOIN may ", " may)
      if(may STREQUAL "")
        set(may "${last}")
      else()
        set(may "${may} and ${last}")
      endif()
      message("${name}:${number}: includes \"${include}\": ${layer}/ may include only ${may}")
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
  if(faults GREATER 0)
    message(FATAL_ERROR "${faults} include(s) run against the layers "
                        "(run/ -> outbound/ -> host/)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT DEFINED SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P check_layers.cmake")
  endif()
  holdxfer_check_layers("${SOURCE_DIR}")
  if(DEFINED STAMP)
    file(TOUCH "${STAMP}")
  endif()
endif()
