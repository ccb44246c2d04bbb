# cmake -DSETTINGS=<file> -P kr7q_check_includes.cmake
#
# SETTINGS (written by kr7q_subsystem) sets NAME (the library's folder), ROOT
# (the folder holding the library folders), DECLARED (the folders of the
# libraries named in DEPS), FILES (the library's sources and headers) and STAMP
# (the file written on success).
#
# Fails, naming the file, the line and the library, when a file of the library
#  - includes a header of another library folder under ROOT that the library
#    does not name in its DEPS itself (the include directories already stop a
#    library that is not reachable at all; this stops one that is reachable
#    only through a declared library's own DEPS);
#  - includes by a path with a ".." part ("../console/cons.h"), which the
#    compiler resolves beside the file, past every include root;
#  - includes a header of a library folder under ROOT with angle brackets
#    (<console/cons.h>): the project's own headers are spelt "folder/file.h".
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
set(bad "")
list(REMOVE_ITEM FILES "")
set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]")
foreach(file IN LISTS FILES)
  file(STRINGS ${file} lines REGEX "${include_line}")
  file(RELATIVE_PATH shown ${ROOT} ${file})
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
      continue()
    endif()
    set(open "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    if(path MATCHES "(^|/)\\.\\.(/|$)")
      # Named by the library folder the path lands in, when it lands in one.
      get_filename_component(dir ${file} DIRECTORY)
      get_filename_component(target "${path}" ABSOLUTE BASE_DIR ${dir})
      file(RELATIVE_PATH reached ${ROOT} ${target})
      set(what "a header")
      if(reached MATCHES "^([A-Za-z0-9_]+)/" AND IS_DIRECTORY ${ROOT}/${CMAKE_MATCH_1})
        set(what "a header of kr7q_${CMAKE_MATCH_1}")
      endif()
      string(APPEND bad "  ${shown}: ${line}: kr7q_${NAME} includes ${what} by a relative path out of "
                        "its folder; spell it \"folder/file.h\" with the library in DEPS\n")
      continue()
    endif()
    if(NOT path MATCHES "^([A-Za-z0-9_]+)/")
      continue()
    endif()
    set(folder "${CMAKE_MATCH_1}")
    if(NOT IS_DIRECTORY ${ROOT}/${folder})
      continue()
    endif()
    if(open STREQUAL "<")
      string(APPEND bad "  ${shown}: ${line}: kr7q_${NAME} includes a header of kr7q_${folder} with angle "
                        "brackets; spell it \"${path}\"\n")
    elseif(NOT folder STREQUAL NAME AND NOT folder IN_LIST DECLARED)
      string(APPEND bad "  ${shown}: ${line}: kr7q_${NAME} does not declare kr7q_${folder}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Includes refused in ${NAME}/ (an undeclared library: add it to DEPS of "
                      "kr7q_subsystem(${NAME}) if it lies below, else move the code):\n${bad}")
endif()
file(WRITE ${STAMP} "")
