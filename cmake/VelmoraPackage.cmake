# The Debian package (cpack -G DEB). Its dependencies come from the shared libraries the programs
# really link, as dpkg-shlibdeps finds them.
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "The Velmora developers <velmora@velmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop video-watching shell with episode lists and a watch history")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Velmora shows one frameless window around an embedded Chromium browser (Qt WebEngine).\n"
    "It opens the service's home page; for a show of a supported video site it builds the\n"
    "episode list from the site's own pages, lists it in a playlist beside the window and\n"
    "keeps a watch history. velmora-episodes prints what the program sees of a page.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.velmora.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtransfer.so lives in the programs' private folder, off the linker's path: dpkg-shlibdeps
# looks for it where the build puts it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VELMORA_RUN_DIR})
# The window's texts are Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_GENERATOR DEB)
include(CPack)
