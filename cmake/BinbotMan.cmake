# BinbotMan.cmake -- the installed programs' manual pages (section 1), made
# at build time into <build>/man/ and installed gzipped with the programs.
#
# A program with --help gets its page from help2man over that very output
# (the synopsis, the description and every option with its range), so that
# the page cannot disagree with --help; man/<program>.h2m adds what --help
# does not say (the name line, files, environment, exit status, examples).
# In a cross tree the program runs under the tree's emulator. test_light,
# whose arguments are ignored and which has no --help, has a page written
# by hand (man/test_light.1.in).
find_program(BINBOT_HELP2MAN help2man REQUIRED)
set(BINBOT_MAN_DIR ${PROJECT_BINARY_DIR}/man)
# The release's date, not the build's (BinbotVersion.cmake).
set(BINBOT_MAN_DATE ${BINBOT_RELEASE_DATE})

function(binbot_man_page target)
  set(page ${BINBOT_MAN_DIR}/${target}.1)
  # help2man names the page after the program it runs: a script of that
  # name, which runs the program itself (through the emulator in a cross
  # tree) and hands its output on in the form help2man takes a synopsis in
  # (man/help2man.sed).
  set(runner ${BINBOT_MAN_DIR}/bin/${target})
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  file(GENERATE OUTPUT ${runner}
       CONTENT "#!/bin/sh\nset -e\n${emulator} \"$<TARGET_FILE:${target}>\" \"$@\" | sed -f ${PROJECT_SOURCE_DIR}/man/help2man.sed\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(include ${PROJECT_SOURCE_DIR}/man/${target}.h2m)
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${BINBOT_HELP2MAN} --no-info --no-discard-stderr --section=1
            --version-string=${PROJECT_VERSION} --include=${include} --output=${page} ${runner}
    COMMAND gzip -9nkf ${page}
    DEPENDS ${target} ${include} ${runner} ${PROJECT_SOURCE_DIR}/man/help2man.sed
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY BINBOT_MAN_PAGES ${page}.gz)
endfunction()

foreach(program IN LISTS BINBOT_OPTION_PROGRAMS)
  binbot_man_page(${program})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/man/test_light.1.in ${BINBOT_MAN_DIR}/test_light.1 @ONLY)
add_custom_command(OUTPUT ${BINBOT_MAN_DIR}/test_light.1.gz
  COMMAND gzip -9nkf ${BINBOT_MAN_DIR}/test_light.1
  DEPENDS ${PROJECT_SOURCE_DIR}/man/test_light.1.in VERBATIM)
set_property(GLOBAL APPEND PROPERTY BINBOT_MAN_PAGES ${BINBOT_MAN_DIR}/test_light.1.gz)

get_property(_binbot_man_pages GLOBAL PROPERTY BINBOT_MAN_PAGES)
add_custom_target(binbot_man ALL DEPENDS ${_binbot_man_pages})
install(FILES ${_binbot_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
