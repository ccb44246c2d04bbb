# kr7q_subsystem(name [DEPS target...])
#
# One static library kr7q_<name> from the sources of the folder <name> beside
# the calling CMakeLists.txt (an INTERFACE library when the folder has headers
# only). A library shows its own folder's headers, spelt "<name>/file.h", and
# nothing else: its include directory is ${CMAKE_BINARY_DIR}/include/<name>,
# which holds one entry, a link named <name> to the folder. So a file sees the
# headers of its own library, of the libraries it names in DEPS and of what
# those name in turn (their headers include them), and an #include of any other
# library fails to build. An include of a library that is reachable only
# through another's DEPS fails too: before the library is compiled, its files'
# includes are checked against its own DEPS (kr7q_check_includes.cmake). DEPS are linked PUBLIC; they may also be imported
# targets (ncurses, JSON) or kr7q_version (the generated version.h).
#
# The program's main() (shell/main.cpp) is left out of the library (it is the
# executable's own) but its includes are checked with the rest of its folder.
set(KR7Q_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/kr7q_check_includes.cmake)

function(kr7q_subsystem name)
  cmake_parse_arguments(S "" "" "DEPS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  if(NOT IS_DIRECTORY ${folder})
    message(FATAL_ERROR "kr7q_subsystem(${name}): no folder ${folder}")
  endif()
  set(include_dir ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${folder} ${include_dir}/${name} RESULT link_status SYMBOLIC)
  if(NOT link_status EQUAL 0)
    message(FATAL_ERROR "kr7q_subsystem(${name}): cannot make the link ${include_dir}/${name} -> "
                        "${folder} (${link_status}); the build tree needs a file system with "
                        "symbolic links")
  endif()

  file(GLOB_RECURSE all_srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(srcs ${all_srcs})
  list(FILTER srcs EXCLUDE REGEX ".*/shell/main\\.cpp$")
  if(srcs)
    add_library(kr7q_${name} STATIC ${srcs})
    target_include_directories(kr7q_${name} PUBLIC ${include_dir})
    target_link_libraries(kr7q_${name} PUBLIC ${S_DEPS})
  else()
    add_library(kr7q_${name} INTERFACE)
    target_include_directories(kr7q_${name} INTERFACE ${include_dir})
    target_link_libraries(kr7q_${name} INTERFACE ${S_DEPS})
  endif()

  # The includes checked against DEPS whenever a file of the folder changes.
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.inc)
  set(declared "")
  foreach(dep IN LISTS S_DEPS)
    if(dep MATCHES "^kr7q_(.+)$")
      list(APPEND declared ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(check_dir ${CMAKE_CURRENT_BINARY_DIR}/include_checks)
  set(settings ${check_dir}/${name}.cmake)
  set(stamp ${check_dir}/${name}.ok)
  file(WRITE ${settings}
       "set(NAME [[${name}]])\nset(ROOT [[${CMAKE_CURRENT_SOURCE_DIR}]])\n"
       "set(DECLARED [[${declared}]])\nset(FILES [[${all_srcs};${headers}]])\n"
       "set(STAMP [[${stamp}]])\n")
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${CMAKE_COMMAND} -DSETTINGS=${settings} -P ${KR7Q_CHECK_INCLUDES}
                     DEPENDS ${all_srcs} ${headers} ${settings} ${KR7Q_CHECK_INCLUDES}
                     COMMENT "Checking the includes of ${name}/ against its DEPS" VERBATIM)
  add_custom_target(kr7q_${name}_includes DEPENDS ${stamp})
  add_dependencies(kr7q_${name} kr7q_${name}_includes)
endfunction()

# kr7q_must_not_reach(target forbidden)
#
# Fails the configuration when target reaches forbidden through its DEPS, at
# any depth (a layer that must work without a screen, say, and the console).
function(kr7q_must_not_reach target forbidden)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(libs ${t} LINK_LIBRARIES)
    endif()
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  if(forbidden IN_LIST seen)
    message(FATAL_ERROR "${target} reaches ${forbidden} through its DEPS; it must work without a screen")
  endif()
endfunction()
