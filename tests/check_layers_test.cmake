# Runs the layer check on a tree whose includes are known, and holds its
# verdict to the list below: each include against the arrows named, the
# ones along them (beside the file, down a layer, in a comment) left alone,
# and no stamp for the build to take as a pass.
#
#   cmake -DCHECK=<check_layers.cmake> -DFIXTURE=<tree> -DWORK=<dir> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.16)
set(expected
  "host/low.cpp:3: includes \"outbound/mid.h\": host/ may include only host/"
  "outbound/mid.cpp:2: includes \"../run/top.h\": outbound/ may include only outbound/ and host/"
  "outbound/mid.h:2: includes \"run/top.h\": outbound/ may include only outbound/ and host/"
)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -DSTAMP=${WORK}/stamp -P ${CHECK}
  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
set(faults)
if(status EQUAL 0)
  list(APPEND faults "the check passed a tree with includes against the layers")
endif()
if(EXISTS "${WORK}/stamp")
  list(APPEND faults "the check left its stamp though it failed")
endif()
string(REPLACE "\n" ";" lines "${err}")
set(reported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[^ ]+:[0-9]+: includes ")
    list(APPEND reported "${line}")
  endif()
endforeach()
foreach(line IN LISTS expected)
  if(NOT line IN_LIST reported)
    list(APPEND faults "not reported: ${line}")
  endif()
endforeach()
foreach(line IN LISTS reported)
  if(NOT line IN_LIST expected)
    list(APPEND faults "reported wrongly: ${line}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "layer check on ${FIXTURE}:\n  ${faults}\nits output:\n${err}${out}")
endif()
