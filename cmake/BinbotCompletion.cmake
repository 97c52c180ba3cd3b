# BinbotCompletion.cmake -- the installed programs' bash completions, made at
# build time into <build>/completion/ and installed where bash-completion
# looks for a command's completion when it is first completed.
#
# Each program writes its own (--bash-completion), from the option table its
# --help and manual page come from, so that a completion can never offer an
# option the program does not take. In a cross tree the program runs under
# the tree's emulator.
set(BINBOT_COMPLETION_DIR ${PROJECT_BINARY_DIR}/completion)

function(binbot_completion target)
  set(script ${BINBOT_COMPLETION_DIR}/${target})
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BINBOT_COMPLETION_DIR}
    COMMAND sh -c "exec \"$@\" --bash-completion >'${script}'" sh ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:${target}>
    DEPENDS ${target}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY BINBOT_COMPLETIONS ${script})
endfunction()

foreach(program IN LISTS BINBOT_OPTION_PROGRAMS)
  binbot_completion(${program})
endforeach()

get_property(_binbot_completions GLOBAL PROPERTY BINBOT_COMPLETIONS)
add_custom_target(binbot_completion ALL DEPENDS ${_binbot_completions})
install(FILES ${_binbot_completions} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        COMPONENT programs)
