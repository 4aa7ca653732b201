# Runs the build's step that places the example config.json beside the program against a
# scratch directory, in each situation a rebuild can meet there:
#   cmake -DSCRIPT=<PlaceExampleConfig.cmake> -DEXAMPLE=<config.json> -DWORK=<scratch dir> -P PlaceExampleConfigTest.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(place destination)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DEXAMPLE=${EXAMPLE}" "-DDESTINATION=${destination}" -P "${SCRIPT}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "placing the example at ${destination} failed (${result}): ${output}")
  endif()
endfunction()

function(expect_content path expected what)
  file(READ "${path}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: ${path} holds\n${actual}\ninstead of\n${expected}")
  endif()
  message(STATUS "ok: ${what}")
endfunction()

file(READ "${EXAMPLE}" example)

# No config.json yet: the first build puts the example there.
file(MAKE_DIRECTORY "${WORK}/fresh")
place("${WORK}/fresh/config.json")
expect_content("${WORK}/fresh/config.json" "${example}" "a first build places the example")

# The user has edited it since: every rebuild leaves the file as it is.
file(MAKE_DIRECTORY "${WORK}/edited")
set(edited "{ \"window\": { \"name\": \"my own layout\" } }\n")
file(WRITE "${WORK}/edited/config.json" "${edited}")
place("${WORK}/edited/config.json")
place("${WORK}/edited/config.json")
expect_content("${WORK}/edited/config.json" "${edited}" "a rebuild keeps the user's edited file")

# An empty file is the user's too.
file(MAKE_DIRECTORY "${WORK}/empty")
file(WRITE "${WORK}/empty/config.json" "")
place("${WORK}/empty/config.json")
expect_content("${WORK}/empty/config.json" "" "a rebuild keeps an empty file")

# A directory of that name stays a directory, and the build does not fail over it.
file(MAKE_DIRECTORY "${WORK}/directory/config.json")
place("${WORK}/directory/config.json")
if(NOT IS_DIRECTORY "${WORK}/directory/config.json")
  message(FATAL_ERROR "the directory config.json was replaced")
endif()
message(STATUS "ok: a directory named config.json is left alone")

# A link that leads nowhere is left as it is: nothing is written where it points.
file(MAKE_DIRECTORY "${WORK}/link")
file(CREATE_LINK "${WORK}/link/elsewhere.json" "${WORK}/link/config.json" SYMBOLIC)
place("${WORK}/link/config.json")
if(EXISTS "${WORK}/link/elsewhere.json" OR NOT IS_SYMLINK "${WORK}/link/config.json")
  message(FATAL_ERROR "the dangling link config.json was followed or replaced")
endif()
message(STATUS "ok: a dangling link named config.json is left alone")

file(REMOVE_RECURSE "${WORK}")
