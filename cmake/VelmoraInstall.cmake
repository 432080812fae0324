# What `cmake --install` puts into the prefix, and the Debian package CPack builds
# from it (scripts/package).
include(GNUInstallDirs)

install(TARGETS velmora velmora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What the wizard only reads: found as <prefix>/share/velmora beside bin/.
install(FILES ${PROJECT_SOURCE_DIR}/ui/OnOK.WAV DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ui/help DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)
install(FILES ${PROJECT_SOURCE_DIR}/cli/velmora-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cli/velmora-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmora-cli)
install(FILES ${PROJECT_SOURCE_DIR}/ui/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/ui/art/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME velmora.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora maintainers <velmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Save the attachments of stored e-mail as ordinary files")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies from the linked shared objects; the Qt platform plugins are
# only recommended by libqt6gui6, so the wizard names them itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-svg-plugins")
include(CPack)
