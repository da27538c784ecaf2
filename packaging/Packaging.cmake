# Install rules for the program and its desktop integration, the Debian package made by CPack,
# and the tests that check both.
include(GNUInstallDirs)

set(VELMORIN_APP_ID org.velmorin.Velmorin)
set(VELMORIN_PACKAGE_MAINTAINER "The velmorin developers <maintainers@velmorin.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(velmorin_packaging ${CMAKE_CURRENT_LIST_DIR})

# Directories made by the install get 0755 whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS velmorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window's module, loaded by the program; read-only, as Debian has shared objects.
install(TARGETS velmorin-window LIBRARY DESTINATION ${VELMORIN_MODULE_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${velmorin_packaging}/${VELMORIN_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${velmorin_packaging}/${VELMORIN_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${velmorin_packaging}/icons/${VELMORIN_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNG sizes are rendered from the SVG by packaging/icons/make-icons.sh and committed.
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${velmorin_packaging}/icons/hicolor/${size}x${size}/apps/${VELMORIN_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
configure_file(${velmorin_packaging}/velmorin.1.in ${PROJECT_BINARY_DIR}/packaging/velmorin.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/velmorin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack -G DEB` in the build directory.
set(VELMORIN_DEB_RELEASE 1)
set(VELMORIN_DEB_VERSION ${PROJECT_VERSION}-${VELMORIN_DEB_RELEASE})
configure_file(${velmorin_packaging}/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
find_program(VELMORIN_GZIP gzip REQUIRED)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmorin)
set(CPACK_PACKAGE_VENDOR "The velmorin developers")
set(CPACK_PACKAGE_CONTACT "${VELMORIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop reminder for dated and recurring events")
# Debian shows the description as it is, so its lines stay within 79 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "velmorin keeps events that happen once on a date, every week on a weekday,
every month on a day or on the n-th weekday, or every year on a date, each
with a time of day, a one-line text and advance notices. A compact window
shows the date and time and, at the start of every minute, raises a reminder
for each notice that has come due. A month calendar lists each day's events,
and an editor creates, changes and deletes them.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELMORIN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORIN_PACKAGE_MAINTAINER}")
# A graphical program that fits no narrower section; Debian files such programs under x11.
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its Wayland platform at run time, so no library dependency names it; without it
# the program runs through XWayland on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${velmorin_packaging}/debiantree.cmake)
set(CPACK_VELMORIN_DEBIAN_DIR ${velmorin_packaging}/debian)
set(CPACK_VELMORIN_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
set(CPACK_VELMORIN_GZIP ${VELMORIN_GZIP})
set(CPACK_VELMORIN_STRIP ${CMAKE_STRIP})
set(CPACK_VELMORIN_MODULE_DIR ${VELMORIN_MODULE_DIR})
# `cpack --config CPackSourceConfig.cmake` packs the sources without build trees or version control.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build/" "/build[-_][^/]*/" "[.]user$" "/fuzz/findings/")
include(CPack)

if(VELMORIN_TESTS)
    # The tests are registered here, before the top level enables testing; enabling it twice is harmless.
    enable_testing()
    # Both tests use the program as the build left it: ctest runs after `cmake --build`, and a test
    # that started a build itself could relink executables that other tests are running.
    add_test(NAME packaging_install
        COMMAND sh ${velmorin_packaging}/tests/check-install.sh
            ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} $<TARGET_FILE:velmorin> ${velmorin_packaging}/tests)
    add_test(NAME packaging_deb
        COMMAND sh ${velmorin_packaging}/tests/check-deb.sh
            ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} $<TARGET_FILE:velmorin> ${velmorin_packaging}/tests
            ${VELMORIN_DEB_VERSION})
    set_tests_properties(packaging_install packaging_deb PROPERTIES
        ENVIRONMENT "LC_ALL=C.UTF-8;VELMORIN_MODULE_DIR=${VELMORIN_MODULE_DIR}" TIMEOUT 120 LABELS packaging)
endif()
