# Third-party libraries from the distribution, and the CPython 3.10 headers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Threads REQUIRED)

# The CPython 3.10 to build against: NOLRA_PYTHON, else one found (see
# NolraPython.cmake), kept as NOLRA_PYTHON_EXECUTABLE for the scripts.
include(NolraPython)
set(NOLRA_PYTHON "$ENV{NOLRA_PYTHON}" CACHE FILEPATH "CPython 3.10 to build against (found when empty)")
nolra_find_python(nolra_python VERSION 3.10 OVERRIDE NOLRA_PYTHON)
if(NOT nolra_python)
  message(FATAL_ERROR "no working CPython 3.10 found; set NOLRA_PYTHON")
endif()
set(NOLRA_PYTHON_EXECUTABLE "${nolra_python}" CACHE INTERNAL "The CPython 3.10 the module is built against")
set(Python3_EXECUTABLE ${nolra_python})
find_package(Python3 3.10 EXACT REQUIRED COMPONENTS Interpreter Development.Module)

if(NOLRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
