# BinbotVersionHeader.cmake -- cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=...
# -P: writes the version header (see BinbotVersion.cmake), leaving the file
# as it is when its text would not change.
set(commit unknown)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND described)
    set(commit ${described})
  endif()
endif()
set(text "/* version.h -- written by the build (cmake/BinbotVersion.cmake). */
#ifndef BINBOT_VERSION_H
#define BINBOT_VERSION_H

#define BINBOT_VERSION \"${VERSION}\"
#define BINBOT_COMMIT \"${commit}\"

#endif
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
