# Fails when MODULE registers a destructor to run at process exit.
#
#   cmake -DNM=<nm> -DMODULE=<shared object> -P CheckNoExitDestructors.cmake
#
# Background workers are never joined, so exit-time destructors (those of
# static std::string, containers, RE2 or ICU objects, registered through
# __cxa_atexit) could run while a worker still uses what they destroy.
if(APPLE)
  set(list_command ${NM} -u ${MODULE})
else()
  set(list_command ${NM} -D -u ${MODULE})
endif()
execute_process(COMMAND ${list_command} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "cannot list the undefined symbols of ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  # "U __cxa_atexit@GLIBC_2.2.5" on ELF, "U ___cxa_atexit" on Mach-O.
  if(line MATCHES "(^|[ \t])_*(cxa_atexit|atexit)(@[^ ]*)?$")
    string(STRIP "${line}" line)
    list(APPEND found "${line}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${MODULE} registers exit-time destructors (${found}): "
                      "build such objects with `new` and never free them")
endif()
message(STATUS "${MODULE} registers no exit-time destructor")
