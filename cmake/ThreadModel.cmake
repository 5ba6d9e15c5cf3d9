# The thread model of each target in the i686 build. The shipped binaries
# are made with the win32 thread model of MinGW's GCC, which needs no
# threading runtime but has no std::thread or std::mutex in this version;
# GoogleTest and the test programs need both. So every other target is
# compiled and linked by the posix model's driver of the same compiler,
# through a compiler launcher (scripts/mingw-posix-threads), with the same
# flags.
#
# A shipped binary says so where it is defined (shipped_binary). It keeps
# the toolchain's own driver, and so does every target of the tree that it
# links, found by following its link libraries: a library that a binary
# gains is built as the binary is, without a list to keep up. The test
# shipped_thread_model (tests/shipping/inspect) reads the commands that
# made each object of the binaries.

# Marks target as a binary that ships, built with the toolchain's driver.
function(shipped_binary target)
  set_property(GLOBAL APPEND PROPERTY SHIPPED_BINARIES ${target})
endfunction()

# The targets of the tree that targets link, directly or through others,
# with targets themselves.
function(linked_targets var)
  set(found)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue target)
    if(target IN_LIST found)
      continue()
    endif()
    list(APPEND found ${target})
    get_target_property(type ${target} TYPE)
    set(libraries)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libraries ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS libraries interface)
      # Only the wrappers that say where a library is linked are taken
      # apart; another expression could hide a target, so it stops the
      # configuration rather than pass the target over.
      while(item MATCHES "^\\$<(BUILD_INTERFACE|LINK_ONLY):(.*)>$")
        set(item "${CMAKE_MATCH_2}")
      endwhile()
      if(item MATCHES "\\$<")
        message(FATAL_ERROR "${target} links ${item}: which targets that "
                            "names is not known to cmake/ThreadModel.cmake")
      endif()
      if(TARGET ${item})
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
          list(APPEND queue ${item})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

function(collect_targets dir var)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    collect_targets("${subdir}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

# Gives every target but the shipped binaries and what they link the
# launcher of the posix model's driver.
function(use_posix_threads_for_test_programs launcher)
  get_property(shipped GLOBAL PROPERTY SHIPPED_BINARIES)
  linked_targets(shipped_targets ${shipped})
  collect_targets("${PROJECT_SOURCE_DIR}" targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT target IN_LIST shipped_targets)
      set_target_properties(${target} PROPERTIES
        C_COMPILER_LAUNCHER "${launcher}" CXX_COMPILER_LAUNCHER "${launcher}"
        C_LINKER_LAUNCHER "${launcher}" CXX_LINKER_LAUNCHER "${launcher}")
    endif()
  endforeach()
endfunction()
