# Gathers the window's texts afresh with lupdate into a copy of the English .ts, and fails for
# every text that has no English or whose English is left unfinished: a text added to the code
# without its translation is caught here, before the window shows it in Chinese.
#   cmake -DLUPDATE=... -DTS_FILE=... -DWORK_DIR=... -DSOURCES=a;b -DOPTIONS=a;b -P check_translations.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(ts_name ${TS_FILE} NAME)
set(ts ${WORK_DIR}/${ts_name})
file(COPY_FILE ${TS_FILE} ${ts})
execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${SOURCES} -ts ${ts}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc}):\n${out}${err}")
endif()
file(READ ${ts} text)
# A semicolon would split CMake's list of messages.
string(REPLACE ";" "," text "${text}")
# One <message> per text; an unfinished one has type="unfinished" on its translation.
string(REGEX MATCHALL "<message[^>]*>([^<]|<[^/]|</[^m])*</message>" messages "${text}")
list(LENGTH messages count)
if(count EQUAL 0)
  message(FATAL_ERROR "lupdate found no texts in ${SOURCES}")
endif()
set(bad "")
foreach(m IN LISTS messages)
  if(m MATCHES "type=\"unfinished\"" OR m MATCHES "<translation></translation>"
     OR m MATCHES "<translation/>")
    string(REGEX MATCH "<source>[^<]*</source>" source "${m}")
    string(REGEX MATCH "<comment>[^<]*</comment>" comment "${m}")
    string(APPEND bad "  ${source} ${comment}\n")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "Texts without a finished English translation in ${ts_name} "
                      "(run: cmake --build build --target update_translations, then translate):\n${bad}")
endif()
message(STATUS "${count} texts, every one translated")
