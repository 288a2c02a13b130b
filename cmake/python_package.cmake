# The Python package mirel: the extension module _mirel and the package's
# Python files, together in <build>/python/mirel, importable from <build>/python.
# Debian's pybind11 serves Debian's interpreter, whatever comes first on PATH.
set(MIREL_PYTHON_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python package is built for")
set(Python3_EXECUTABLE ${MIREL_PYTHON_EXECUTABLE})
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG REQUIRED)

set(MIREL_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)
pybind11_add_module(_mirel ${CMAKE_SOURCE_DIR}/python/binding.cpp)
target_link_libraries(_mirel PRIVATE mirel)
set_target_properties(_mirel PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${MIREL_PYTHON_DIR}/mirel)

file(GLOB python_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/mirel/*.py)
add_custom_command(TARGET _mirel POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different ${python_sources} ${MIREL_PYTHON_DIR}/mirel/)
