# The language standard, options and compiler flags of every unit: included by
# the top CMakeLists and by a unit that is built on its own.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

option(NOLRA_BUILD_TESTS "Build the test suites" ON)
option(NOLRA_WERROR "Treat compiler warnings as errors" OFF)
set(NOLRA_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")

add_compile_options(-Wall -Wextra)
# Report source positions relative to the project root.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
if(NOLRA_WERROR)
  add_compile_options(-Werror)
endif()
if(NOLRA_SANITIZE)
  add_compile_options(-fsanitize=${NOLRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${NOLRA_SANITIZE})
endif()
