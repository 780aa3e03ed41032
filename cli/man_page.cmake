# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
# Makes p05a.1 from the built program's own help: help2man reads "p05a --help" and "--version";
# each command's help page goes in as a section of its own.
#   cmake -DPROGRAM=<p05a> -DOUTPUT=<p05a.1> -DWORK=<folder> -P man_page.cmake
find_program(HELP2MAN help2man REQUIRED)
set(include_file ${WORK}/p05a.h2m)
file(WRITE ${include_file} "")
foreach(command scale read monitor serve)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${result})")
  endif()
  # Ports are told once, in the main page; exit statuses are each command's own (serve's 3 is its
  # HTTP address).
  string(FIND "${help}" "\nPorts:" shared)
  string(FIND "${help}" "\nExit status:" statuses)
  if(shared GREATER 0)
    string(SUBSTRING "${help}" 0 ${shared} before)
    set(after "")
    if(statuses GREATER shared)
      string(SUBSTRING "${help}" ${statuses} -1 after)
    endif()
    set(help "${before}\n${after}")
  endif()
  # roff: a backslash is \e; a line may not start with a dot or a quote.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(TOUPPER ${command} title)
  file(APPEND ${include_file} "[P05A ${title}]\n.nf\n${help}.fi\n\n")
endforeach()
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--name=a P05a scale and a P05a reader without a window, for scripts and automated tests"
          --include=${include_file} --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed (${result})")
endif()
