# check_layers.cmake: no file of the kit includes a header of a layer above its own.
#
#   cmake -DROOT=<tree> -P check_layers.cmake
#
# The order of the layers is the one line of <tree>/CODE-MAP.md that begins with
# "Layers, lowest first:"; a layer is a folder of <tree>/kit. Every #include "layer/..." in a
# file of kit/<folder>/ must name a layer at or below that folder's. Lists each include that
# reaches up and fails when there is one.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
file(STRINGS "${ROOT}/CODE-MAP.md" order_line REGEX "^Layers, lowest first:")
if(NOT order_line)
  message(FATAL_ERROR "CODE-MAP.md has no line \"Layers, lowest first: ...\"")
endif()
string(REGEX REPLACE "^Layers, lowest first:[ ]*" "" order "${order_line}")
string(REGEX REPLACE "[`. ]" "" order "${order}")
string(REPLACE "," ";" layers "${order}")

file(GLOB folders LIST_DIRECTORIES true RELATIVE "${ROOT}/kit" "${ROOT}/kit/*")
set(faults 0)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY "${ROOT}/kit/${folder}")
    continue()
  endif()
  list(FIND layers "${folder}" own)
  if(own EQUAL -1)
    message(SEND_ERROR "kit/${folder} is in no layer of CODE-MAP.md")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(GLOB sources "${ROOT}/kit/${folder}/*.h" "${ROOT}/kit/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND layers "${target}" theirs)
      if(theirs GREATER own)
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        message(SEND_ERROR "${shown} (${folder}) reaches up: ${line}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) reach a layer above their own")
endif()
message(STATUS "every include of kit/ names its own layer or one below (${order})")
