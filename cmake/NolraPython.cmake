# Finding CPython interpreters by minor version: the 3.10 the module is built
# against, and the 3.13 that the parser's differential tests and the
# benchmarks compare with.
#
#   nolra_find_python(<var> VERSION <3.x> [OVERRIDE <name>])
#
# Sets <var> to an interpreter of that version that runs, or to "" when there
# is none. When the CMake variable <name>, or else the environment variable
# <name>, is set, it names the only candidate; otherwise python<3.x> on PATH,
# then the newest $PYENV_ROOT (or ~/.pyenv)/versions/<3.x>.*/bin/python<3.x>.
include_guard(GLOBAL)

function(nolra_find_python out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;OVERRIDE" "")
  if(NOT arg_VERSION MATCHES "^3\\.([0-9]+)$")
    message(FATAL_ERROR "nolra_find_python: VERSION must be 3.x, not '${arg_VERSION}'")
  endif()
  set(minor ${CMAKE_MATCH_1})

  set(candidates)
  if(arg_OVERRIDE AND NOT "${${arg_OVERRIDE}}" STREQUAL "")
    list(APPEND candidates "${${arg_OVERRIDE}}")
  elseif(arg_OVERRIDE AND NOT "$ENV{${arg_OVERRIDE}}" STREQUAL "")
    list(APPEND candidates "$ENV{${arg_OVERRIDE}}")
  else()
    find_program(on_path python${arg_VERSION} NO_CACHE)
    if(on_path)
      list(APPEND candidates "${on_path}")
    endif()
    if(DEFINED ENV{PYENV_ROOT})
      set(pyenv_root "$ENV{PYENV_ROOT}")
    else()
      set(pyenv_root "$ENV{HOME}/.pyenv")
    endif()
    file(GLOB pyenv_pythons "${pyenv_root}/versions/${arg_VERSION}.*/bin/python${arg_VERSION}")
    list(SORT pyenv_pythons COMPARE NATURAL ORDER DESCENDING)
    list(APPEND candidates ${pyenv_pythons})
  endif()

  # A candidate counts only if it runs and is that version.
  foreach(candidate IN LISTS candidates)
    execute_process(
      COMMAND "${candidate}" -c "import sys; sys.exit(sys.version_info[:2] != (3, ${minor}))"
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(${out} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
