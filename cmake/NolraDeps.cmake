# Third-party libraries from the distribution, and the CPython 3.10 headers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Threads REQUIRED)

# NOLRA_PYTHON names the CPython 3.10 interpreter; tools/setup.sh finds one.
if(DEFINED NOLRA_PYTHON)
  set(Python3_EXECUTABLE ${NOLRA_PYTHON})
endif()
find_package(Python3 3.10 EXACT REQUIRED COMPONENTS Interpreter Development.Module)

if(NOLRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
