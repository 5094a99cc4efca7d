# What `cmake --install` puts on a desktop, and the Debian package CPack makes of it: the
# program, its desktop entry, its icon and its AppStream metadata, each in its XDG place. The
# stand-alone demo server, the tests and the benchmarks stay in the build tree.
include(GNUInstallDirs)

set(TUNEBOX_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/resources/desktop)
configure_file(${TUNEBOX_DESKTOP_DIR}/tunebox.desktop.in
               ${PROJECT_BINARY_DIR}/desktop/${TUNEBOX_APP_ID}.desktop @ONLY)
configure_file(${TUNEBOX_DESKTOP_DIR}/tunebox.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/desktop/${TUNEBOX_APP_ID}.metainfo.xml @ONLY)

install(TARGETS tunebox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for its modules (web engine, demo server) at <bindir>/../lib/tunebox.
install(TARGETS tunebox_web LIBRARY DESTINATION lib/tunebox)
if(TARGET tunebox_demo)
    install(TARGETS tunebox_demo LIBRARY DESTINATION lib/tunebox)
endif()
install(FILES ${PROJECT_BINARY_DIR}/desktop/${TUNEBOX_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TUNEBOX_DESKTOP_DIR}/tunebox.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TUNEBOX_APP_ID}.svg)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${TUNEBOX_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# `cpack` in the build folder makes build/tunebox_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunebox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tunebox")
set(CPACK_PACKAGE_CONTACT "Tunebox developers <tunebox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for your VK music collection")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tunebox plays the music collection kept on the VK social network: sign in on
the network's page, list, search and stream tracks, download them for offline
listening and sort them into local albums.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Written out rather than computed by dpkg-shlibdeps, so that the package does not depend on
# what the build machine has installed. Three groups: the libraries the program and its web
# engine module link (as `dpkg-shlibdeps` lists them), the QML modules its screens import (QtQuick,
# QtQuick.Controls, QtWebEngine) and the plugins it loads by name (the window system, SQLite,
# the SVG images, GStreamer's playbin with HTTP streams, MP3 and the audio sinks).
set(TUNEBOX_DEB_LINKED
    "libc6 (>= 2.34)"
    "libstdc++6 (>= 12)"
    "libgcc-s1 (>= 3.0)"
    "libglib2.0-0 (>= 2.74)"
    "libgstreamer1.0-0 (>= 1.22)"
    "libqt6core6 (>= 6.4.2)"
    "libqt6gui6 (>= 6.4.2)"
    "libqt6network6 (>= 6.4.2)"
    "libqt6sql6 (>= 6.4.2)"
    "libqt6dbus6 (>= 6.4.2)"
    "libqt6qml6 (>= 6.4.2)"
    "libqt6qmlmodels6 (>= 6.4.2)"
    "libqt6quick6 (>= 6.4.2)"
    "libqt6quickcontrols2-6 (>= 6.4.2)"
    "libqt6webenginequick6 (>= 6.4.2)"
    "libqt6webenginecore6 (>= 6.4.2)"
    "libqt6webenginecore6-bin (>= 6.4.2)"
    "libqt6keychain1 (>= 0.13.2)"
    # the demo server behind --demo
    "libcpp-httplib0.11 (>= 0.11.4)"
    "libmp3lame0 (>= 3.100)")
set(TUNEBOX_DEB_LOADED
    "qml6-module-qtquick"
    "qml6-module-qtquick-controls"
    "qml6-module-qtquick-templates"
    "qml6-module-qtquick-window"
    "qml6-module-qtqml-workerscript"
    "qml6-module-qtwebengine"
    "qt6-qpa-plugins"
    "libqt6sql6-sqlite"
    "libqt6svg6"
    "gstreamer1.0-plugins-base (>= 1.22)"
    "gstreamer1.0-plugins-good (>= 1.22)")
list(JOIN TUNEBOX_DEB_LINKED ", " deb_linked)
list(JOIN TUNEBOX_DEB_LOADED ", " deb_loaded)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${deb_linked}, ${deb_loaded}")
# Wayland sessions run it natively with the Wayland plugin, else through XWayland; the keyring
# (suggested) keeps the session token; without one it lands in a user-only file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
include(CPack)
