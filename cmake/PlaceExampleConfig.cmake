# Puts the example configuration beside an executable, for a first start with no set-up:
#   cmake -DEXAMPLE=<example config.json> -DDESTINATION=<directory>/config.json -P PlaceExampleConfig.cmake
# Only where nothing is at DESTINATION yet. A config.json there may be the user's own, edited
# since the first build, and a build never replaces it; nor a directory or a link of that
# name (even one that leads nowhere, which writing through would create a file elsewhere).
if(NOT DEFINED EXAMPLE OR NOT DEFINED DESTINATION)
  message(FATAL_ERROR "PlaceExampleConfig.cmake needs -DEXAMPLE=... and -DDESTINATION=...")
endif()
if(EXISTS "${DESTINATION}" OR IS_SYMLINK "${DESTINATION}")
  return()
endif()
file(COPY_FILE "${EXAMPLE}" "${DESTINATION}")
