# Writes the shared libraries a program links (its ELF NEEDED entries), one soname a line:
#   cmake -DPROGRAM=<file> -DREADELF=<readelf> -DOUTPUT=<file> -P LinkedLibraries.cmake
# The about page's acknowledgements must name each of them (a test reads this list).
if(NOT PROGRAM OR NOT READELF OR NOT OUTPUT)
  message(FATAL_ERROR "LinkedLibraries.cmake needs PROGRAM, READELF and OUTPUT")
endif()
execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" entries "${dynamic}")
set(names "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" name "${entry}")
  # A sanitizer build's runtimes instrument that build alone; no shipped program links them.
  if(name MATCHES "^lib(a|ub|l|t|hwa)san\\.so")
    continue()
  endif()
  string(APPEND names "${name}\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${names}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
