# Writes a program's manual page from its template, with the long options
# listed by the program's --help in place of the @LONG_OPTIONS@ line, so the
# page lists what the option table holds.
# Usage: cmake -DPROGRAM=binary -DTEMPLATE=page.1.in -DOUTPUT=page.1 -P man_page.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
string(FIND "${help}" "Long options:\n" start)
string(SUBSTRING "${help}" ${start} -1 help)
# Semicolons would split the list of lines: held as a marker meanwhile.
string(REPLACE ";" "<semicolon>" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(entries "")
foreach(line IN LISTS lines)
  # "         --name VALUE     -> what it does"
  if(line MATCHES "^ +--([^ ]+)( ([^ ]+))? +-> (.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_3}")
    set(text "${CMAKE_MATCH_4}")
    string(REPLACE "-" "\\-" name "${name}")
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REPLACE "<semicolon>" ";" text "${text}")
    if(value)
      string(APPEND entries ".TP\n.BI \\-\\-${name} \" ${value}\"\n${text}\n")
    else()
      string(APPEND entries ".TP\n.B \\-\\-${name}\n${text}\n")
    endif()
  endif()
endforeach()
file(READ ${TEMPLATE} page)
string(REPLACE "@LONG_OPTIONS@\n" "${entries}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
