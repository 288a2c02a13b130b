# What `cmake --install` puts under the prefix, and the Debian package
# (`cpack -G DEB`) made of the same files.
include(GNUInstallDirs)

install(TARGETS Mirel_fit Mirel_tag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Manual pages: our text, with the long options from each program's --help.
foreach(program Mirel_fit Mirel_tag)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DTEMPLATE=${CMAKE_SOURCE_DIR}/man/${program}.1.in
            -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/man/${program}.1.in ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Writing the manual page of ${program}")
  list(APPEND pages ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The library under both programs: its archives, its headers (with the one
# of core/ they include) and a pkg-config file naming what a program links.
set(archives mirel mirel_trainer mirel_applier mirel_core mirel_optimizer)
install(TARGETS ${archives} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/mirel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES core/console.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/core)
set(MIREL_PC_LIBS "-lm -pthread")
# Archives built with a sanitizer need its run-time library.
if(MIREL_SANITIZE)
  string(APPEND MIREL_PC_LIBS " -fsanitize=address,undefined")
elseif(MIREL_TSAN)
  string(APPEND MIREL_PC_LIBS " -fsanitize=thread")
endif()
if(MIREL_WITH_MPI)
  string(JOIN " " mpiLibraries ${MPI_C_LIBRARIES})
  string(APPEND MIREL_PC_LIBS " ${mpiLibraries}")
endif()
file(RELATIVE_PATH MIREL_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/mirel.pc.in ${CMAKE_BINARY_DIR}/mirel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/mirel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The bundled sample data, so an installed copy can be tried at once.
file(GLOB examples CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.txt)
install(FILES ${examples} DESTINATION ${CMAKE_INSTALL_DATADIR}/mirel/examples)
if(EXISTS ${CMAKE_SOURCE_DIR}/templates)
  install(DIRECTORY templates/ DESTINATION ${CMAKE_INSTALL_DATADIR}/mirel/templates)
endif()

set(CPACK_PACKAGE_NAME mirel)
set(CPACK_PACKAGE_VENDOR "Mirel developers")
set(CPACK_PACKAGE_CONTACT "Mirel developers <mirel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sequence labelling with linear-chain Conditional Random Fields")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The run-time libraries' packages are found from the programs' links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
