# cmake -DSETTINGS=<file> -P kr7q_check_includes.cmake
#
# SETTINGS (written by kr7q_subsystem) sets NAME (the library's folder), ROOT
# (the folder holding the library folders), DECLARED (the folders of the
# libraries named in DEPS), FILES (the library's sources and headers) and STAMP
# (the file written on success).
#
# Fails when a file of the library includes a header of another library folder
# under ROOT that the library does not name in its DEPS itself. The include
# directories already stop a library that is not reachable at all; this stops
# one that is reachable only through a declared library's own DEPS.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
set(bad "")
list(REMOVE_ITEM FILES "")
foreach(file IN LISTS FILES)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*$" "\\1" folder "${line}")
    if(folder STREQUAL NAME OR NOT IS_DIRECTORY ${ROOT}/${folder})
      continue()
    endif()
    if(NOT folder IN_LIST DECLARED)
      file(RELATIVE_PATH shown ${ROOT} ${file})
      string(STRIP "${line}" line)
      string(APPEND bad "  ${shown}: ${line}: kr7q_${NAME} does not declare kr7q_${folder}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Undeclared includes in ${NAME}/ (add the library to DEPS of "
                      "kr7q_subsystem(${NAME}) if it lies below, else move the code):\n${bad}")
endif()
file(WRITE ${STAMP} "")
