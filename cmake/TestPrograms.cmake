# The i686 build makes the shipped modules with the win32 thread model of
# MinGW's GCC, which needs no threading runtime but has no std::thread or
# std::mutex in this version; GoogleTest and the test programs need both.
# So every target but the shipped ones (and the libraries they are made of)
# is compiled and linked by the posix model's driver of the same compiler,
# through a compiler launcher, with the same flags.
set(shipped_targets defpatch patcher Pemrik)

function(collect_targets dir var)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    collect_targets("${subdir}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

function(use_posix_threads_for_test_programs launcher)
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
