# Modules (shared libraries) and the programs that load them.

# A shared library with a DllMain: on Linux the layer calls it when the
# library is loaded, after the library's own static initialisation.
function(win32_shared_library target)
  if(NOT WIN32)
    target_sources(${target} PRIVATE
      ${PROJECT_SOURCE_DIR}/platform/posix/dll_entry.cpp)
  endif()
endfunction()

# The path of a library as LoadLibraryA("Name.dll") finds it: Name.dll on
# Windows; on Linux libName.so, the link to a versioned library's file.
function(module_file var module)
  if(WIN32)
    set(${var} "$<TARGET_FILE:${module}>" PARENT_SCOPE)
  else()
    set(${var} "$<TARGET_LINKER_FILE:${module}>" PARENT_SCOPE)
  endif()
endfunction()

# Puts a copy of module (a shared library target) into the folder of target,
# which loads it from there as a host does. The copy is renewed whenever the
# module is.
function(place_module_beside target module)
  module_file(file ${module})
  add_custom_target(${target}_with_${module}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file}
            $<TARGET_FILE_DIR:${target}>
    DEPENDS ${module}
    VERBATIM)
  add_dependencies(${target} ${target}_with_${module})
endfunction()
