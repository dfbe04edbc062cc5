# The install and the Debian package. The program reads its shaders and models from its
# working folder, so it goes beside them in share/glintwork/, and the glintwork command on
# PATH is a small script that starts it there.
include(GNUInstallDirs)

set(GLINTWORK_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/glintwork)
install(TARGETS glintwork RUNTIME DESTINATION ${GLINTWORK_INSTALL_DIR})
install(FILES ${GLINTWORK_RUN_FILES} DESTINATION ${GLINTWORK_INSTALL_DIR})

# The command finds the folder relative to itself, so the install can move (DESTDIR, --prefix).
file(RELATIVE_PATH GLINTWORK_BIN_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_DATADIR}/glintwork)
configure_file(${CMAKE_SOURCE_DIR}/packaging/glintwork.in ${CMAKE_BINARY_DIR}/packaging/glintwork @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/glintwork DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry, and its icon: the gem of the first frame (scripts/make-icon.sh).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/glintwork.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/glintwork.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# `cmake --install` and the package take only the program: nothing else need be built first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# CPack's Debian package: the library packages the program links come from dpkg-shlibdeps;
# the Vulkan driver, which it loads at run time, is named here (any other driver will do).
if(PROJECT_VERSION)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
    set(CPACK_PACKAGE_VERSION 0.1.0)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glintwork)
set(CPACK_PACKAGE_VENDOR "The Glintwork developers")
set(CPACK_PACKAGE_CONTACT "The Glintwork developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "faceted gem ray-traced in a GPU compute kernel")
set(CPACK_PACKAGE_DESCRIPTION "Glintwork ray-traces a faceted gem in a compute kernel every frame\n\
and shows it in a small window, beside a drifting textured case.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mesa-vulkan-drivers | vulkan-icd")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
