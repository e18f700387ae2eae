# Writes the manual page of a program from its own --help text (cmake -P):
#   -DPROGRAM=path -DNAME=velora-run -DVERSION=0.1.0 -DSUMMARY="..." -DOUT=velora-run.1
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help terminó con ${_rc}")
endif()
# roff: a backslash is written \e; a line may not start with a dot or an apostrophe.
string(REPLACE "\\" "\\e" _help "${_help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _help "${_help}")
string(TIMESTAMP _date "%Y-%m-%d" UTC)
file(WRITE ${OUT}
  ".TH ${NAME} 1 \"${_date}\" \"velora ${VERSION}\" \"Velora\"\n"
  ".SH NOMBRE\n${NAME} \\- ${SUMMARY}\n"
  ".SH DESCRIPCIÓN\n.nf\n${_help}.fi\n")
