# cmake -DPROGRAM=<binary> -DNAME=<name> -DSUMMARY=<line> -DOUT=<page.1> -P KestManPage.cmake
# Writes a program's manual page from its own --help and --version, so the
# page says what the program does today.
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE rc_help)
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc_help EQUAL 0 OR NOT rc_version EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${NAME} --help or --version failed (${rc_help}, ${rc_version})")
endif()

# Plain text as roff: backslashes and dashes escaped, no line taken for a request.
function(roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
roff("${help}" help)
roff("${version}" version)
roff("${SUMMARY}" summary)
string(TOUPPER "${NAME}" title)

file(WRITE "${OUT}" ".TH ${title} 1 \"\" \"${version}\" \"Kestrom\"
.SH NAME
${NAME} \\- ${summary}
.SH DESCRIPTION
The options, as \\fB${NAME} \\-\\-help\\fR gives them:
.PP
.nf
${help}.fi
.SH VERSION
${version}
")
