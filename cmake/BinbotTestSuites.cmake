# BinbotTestSuites.cmake -- run as `cmake -P` after a GoogleTest program is
# built: lists the program's suites and writes one CTest test per suite (the
# program run with --gtest_filter=<suite>.*) into a file that the program's
# folder includes when CTest starts. One process per suite rather than per
# case: each start loads the whole of the program's libraries (OpenCV, TBB,
# libcurl), and that was most of the suite's time.
#
# ARGS names a file that sets PROGRAM, EMULATOR (a list, maybe empty),
# WORKING_DIRECTORY, TIMEOUT, DISCOVERY_TIMEOUT, OUTPUT, EACH_CASE (one test
# per case instead) and COST (CTest starts the costliest tests first).
include(${ARGS})

execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests
                WORKING_DIRECTORY ${WORKING_DIRECTORY}
                TIMEOUT ${DISCOVERY_TIMEOUT}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${listing}${errors}")
endif()

# A suite's line is its name and a dot, perhaps followed by a comment on its
# type parameter; its cases follow, indented, perhaps with a comment on their
# value parameter.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(command "")
foreach(word IN LISTS EMULATOR ITEMS ${PROGRAM})
  string(APPEND command "[==[${word}]==] ")
endforeach()
set(content "")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(suite ${CMAKE_MATCH_1})
    if(NOT EACH_CASE)
      list(APPEND names "${suite}")
    endif()
  elseif(EACH_CASE AND line MATCHES "^  ([^ #]+)( +#.*)?$")
    list(APPEND names "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(EACH_CASE)
    set(filter ${name})
  else()
    set(filter ${name}.*)
  endif()
  string(APPEND content
    "add_test([==[${name}]==] ${command}[==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE 77 COST ${COST})\n")
endforeach()
if(content STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no GoogleTest suite")
endif()
file(WRITE ${OUTPUT} "${content}")
