# embed.cmake -- the replay page's markup, style and script as C++ strings
# (cmake -P, at build time), so that the page is edited as the .html, .css
# and .js files it is made of and the program carries it whole.
#
# The markup holds @CSS@ and @SCRIPT@ where the style and the script go,
# and @RUN@ where binbot-sim writes the run's data: the page is cut there
# into kReplayPageHead and kReplayPageTail. Each file's leading comment
# (/* */ or <!-- -->) is for its reader, not for the page, and is left out.
#
# Usage: cmake -DHTML=... -DCSS=... -DJS=... -DOUT=... -P embed.cmake

cmake_minimum_required(VERSION 3.21)

function(read_without_header path out)
  file(READ "${path}" text)
  if(text MATCHES "^/\\*")
    string(FIND "${text}" "*/\n" end)
    math(EXPR end "${end} + 3")
    string(SUBSTRING "${text}" ${end} -1 text)
  elseif(text MATCHES "^<!--")
    string(FIND "${text}" "-->\n" end)
    math(EXPR end "${end} + 4")
    string(SUBSTRING "${text}" ${end} -1 text)
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_without_header("${HTML}" page)
read_without_header("${CSS}" css)
read_without_header("${JS}" js)
string(REPLACE "@CSS@" "${css}" page "${page}")
string(REPLACE "@SCRIPT@" "${js}" page "${page}")
string(FIND "${page}" "@RUN@" cut)
if(cut LESS 0)
  message(FATAL_ERROR "${HTML}: no @RUN@ where the run's data goes")
endif()
string(SUBSTRING "${page}" 0 ${cut} head)
math(EXPR rest "${cut} + 5")
string(SUBSTRING "${page}" ${rest} -1 tail)
set(delimiter "BINBOT_PAGE")
string(FIND "${page}" ")${delimiter}" clash)
if(NOT clash LESS 0)
  message(FATAL_ERROR "the replay page holds \")${delimiter}\", which ends a C++ raw string")
endif()

file(WRITE "${OUT}.new"
  "// Made by sim/pictures/page/embed.cmake from replay.html, replay.css and\n"
  "// replay.js: edit those.\n"
  "#include \"sim/pictures/replay_page.h\"\n\n"
  "namespace sim {\n\n"
  "const char* const kReplayPageHead = R\"${delimiter}(${head})${delimiter}\";\n\n"
  "const char* const kReplayPageTail = R\"${delimiter}(${tail})${delimiter}\";\n\n"
  "}  // namespace sim\n")
# Written over only when it changed: an unchanged page compiles nothing.
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
