# Runs at install time (cmake --install, and cpack's staging install). The menu entry and the
# manual page name installed files by their absolute paths, and the prefix is known only now:
# `cmake --install build --prefix /usr` installs a tree configured for /usr/local. The
# variables KELO_* come from packaging/CMakeLists.txt.

function(kelo_installed_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

kelo_installed_path(KELO_BIN_DIR "${KELO_BINDIR}")
kelo_installed_path(KELO_EXAMPLES_DIR "${KELO_EXAMPLESDIR}")
kelo_installed_path(KELO_DOC_DIR "${KELO_DOCDIR}")
kelo_installed_path(kelo_applications_dir "${KELO_APPLICATIONSDIR}")
kelo_installed_path(kelo_man1_dir "${KELO_MANDIR}/man1")
set(KELO_EXAMPLE_LAYOUT "${KELO_EXAMPLES_DIR}/config.json")

# The path goes into a double-quoted shell word inside a double-quoted argument of the entry's
# Exec key; these characters would need escaping at both levels, and % is a field code there.
if(KELO_EXAMPLE_LAYOUT MATCHES "[\"$`\\%]")
  message(FATAL_ERROR "The menu entry cannot name ${KELO_EXAMPLE_LAYOUT}: choose an installation prefix without \" $ ` \\ or %")
endif()

# A directory of its own for every destination, so that two installations made at the same
# time (the tests stage one and build the package) do not write each other's files.
string(MD5 kelo_destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(kelo_work "${KELO_WORK_DIR}/${kelo_destination}")

configure_file("${KELO_DESKTOP_TEMPLATE}" "${kelo_work}/kelo.desktop" @ONLY)
file(INSTALL DESTINATION "${kelo_applications_dir}" TYPE FILE FILES "${kelo_work}/kelo.desktop"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(KELO_MAN_TEMPLATE)
  file(READ "${KELO_MAN_TEMPLATE}" kelo_page)
  string(CONFIGURE "${kelo_page}" kelo_page @ONLY)
  # The page is UTF-8: the first line says so to man and groff, whatever the reader's locale.
  file(WRITE "${kelo_work}/kelo.1" ".\\\" -*- coding: UTF-8 -*-\n${kelo_page}")
  # Compressed as Debian keeps manual pages; -n leaves out the name and time, so the same
  # page gives the same bytes.
  file(REMOVE "${kelo_work}/kelo.1.gz")
  execute_process(COMMAND "${KELO_GZIP}" -9n "${kelo_work}/kelo.1" RESULT_VARIABLE kelo_gzip_result)
  if(NOT kelo_gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${kelo_work}/kelo.1: ${kelo_gzip_result}")
  endif()
  file(INSTALL DESTINATION "${kelo_man1_dir}" TYPE FILE FILES "${kelo_work}/kelo.1.gz"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
