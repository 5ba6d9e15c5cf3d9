# What `cmake --install` puts in place; the Debian packages (debian/) are
# made from it.
#
# A host of Pemrik includes Pemrik.h, which includes the platform header
# win32.h (installed beside it under include/pemrik/), and links Pemrik: on
# Windows through the import library of its linker (libPemrik.dll.a for GNU
# ld, Pemrik.lib for Microsoft's; PemrikConfig.cmake picks one). On Linux it
# also links the platform layer (libpemrik-win32.a), through which it
# loads, binds and frees as on Windows.
#
# Pemrik's files form the component "Pemrik", which the Windows development
# package holds (cmake --install BUILD --component Pemrik).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(NOT WIN32)
  set_target_properties(Pemrik PROPERTIES VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS defpatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Pemrik win32api EXPORT PemrikTargets COMPONENT Pemrik
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
                             ${CMAKE_INSTALL_INCLUDEDIR}/pemrik)
install(FILES edition/Pemrik.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Pemrik)
if(WIN32)
  # The import library for Microsoft's linkers, beside GNU ld's.
  install(FILES ${PEMRIK_MSVC_IMPORT_LIBRARY}
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Pemrik)
endif()
install(FILES platform/win32.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pemrik
        COMPONENT Pemrik)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Pemrik)
install(EXPORT PemrikTargets NAMESPACE Pemrik:: DESTINATION ${config_dir}
        COMPONENT Pemrik)
configure_package_config_file(cmake/PemrikConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PemrikConfig.cmake
  INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/PemrikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PemrikConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/PemrikConfigVersion.cmake
        DESTINATION ${config_dir} COMPONENT Pemrik)

if(NOT WIN32)
  # Manual pages go in compressed, as Debian keeps them.
  set(man_page ${CMAKE_CURRENT_BINARY_DIR}/defpatch.1.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/defpatch.1 > ${man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/defpatch.1 VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # pemrik.pc finds the prefix from its own folder, wherever the tree is
  # installed (lib/pkgconfig, or lib/<multiarch>/pkgconfig on Debian).
  file(RELATIVE_PATH PEMRIK_PC_TO_PREFIX
       /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" PEMRIK_PC_TO_PREFIX "${PEMRIK_PC_TO_PREFIX}")
  configure_file(cmake/pemrik.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pemrik.pc
                 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pemrik.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Pemrik)
endif()
