# The Debian package (cpack -G DEB). Its dependencies come from the shared libraries the programs
# really link, as dpkg-shlibdeps finds them, and from what the programs load at run time.
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "The Velmora developers <velmora@velmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop video-watching shell with episode lists and a watch history")
# Lines of at most 80 characters, as the package tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Velmora shows one frameless window around an embedded Chromium browser\n"
    "(Qt WebEngine). It opens the service's home page; for a show of a supported\n"
    "video site it builds the episode list from the site's own pages, lists it in a\n"
    "playlist beside the window and keeps a watch history. velmora-episodes prints\n"
    "what the program sees of a page.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.velmora.example/)
# Files owned by root whatever the user building the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# CPack's own dependency scan would also give the package maintainer scripts that run ldconfig,
# because libtransfer.so lies in a folder below /usr/lib. That library is private (the programs
# load it from their own folder), ldconfig has nothing to do with it, and a package with a postrm
# stays behind in the "rc" state after `apt remove`. So dpkg-shlibdeps runs here instead, at
# cpack time, over the programs the package installs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# What the programs load without linking it: Qt WebEngine's resources and locale files, which the
# private folder's "locales" link leads to. The X11 platform plugin needs nothing more: on Debian 12
# it ships in libqt6gui6, which the programs link (qt6-qpa-plugins holds only vnc and tuio).
set(VELMORA_RUNTIME_DEPENDS "libqt6webengine6-data")
set(VELMORA_PACKAGED_PROGRAMS
    ${VELMORA_RUN_DIR}/Velmora ${VELMORA_RUN_DIR}/Vantrel ${VELMORA_RUN_DIR}/libtransfer.so
    ${VELMORA_RUN_DIR}/velmora-episodes)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VelmoraPackageDepends.cmake.in
    ${CMAKE_BINARY_DIR}/VelmoraPackageDepends.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/VelmoraPackageDepends.cmake)

# The window's texts are Chinese; Wayland sessions run it natively with Qt's Wayland plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-wayland")
set(CPACK_GENERATOR DEB)
include(CPack)
