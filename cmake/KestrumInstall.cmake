# What `cmake --install` puts on a Linux system, and the Debian package CPack makes of it.
include(GNUInstallDirs)

install(TARGETS kestrum-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kestrum)
  install(TARGETS kestrum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/linux/kestrum.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

foreach(size 16 24 32 48 64 128 256)
  install(FILES data/icons/hicolor/${size}x${size}/kestrum.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES data/icons/kestrum.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the changelog go compressed, without a time stamp, as Debian keeps them.
find_program(KESTRUM_GZIP gzip REQUIRED)
set(packed ${PROJECT_BINARY_DIR}/packed)
set(packed_files)
foreach(page kestrum-cli.1 kestrum.1)
  configure_file(data/linux/${page} ${packed}/${page} @ONLY)
  list(APPEND packed_files ${packed}/${page}.gz)
endforeach()
configure_file(data/linux/changelog.in ${packed}/changelog @ONLY)
list(APPEND packed_files ${packed}/changelog.gz)
foreach(file IN LISTS packed_files)
  string(REGEX REPLACE "\\.gz$" "" plain ${file})
  add_custom_command(OUTPUT ${file} COMMAND ${KESTRUM_GZIP} -9nc ${plain} > ${file}
                     DEPENDS ${plain} VERBATIM)
endforeach()
add_custom_target(kestrum_packed_docs ALL DEPENDS ${packed_files})
install(FILES ${packed}/kestrum-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET kestrum)
  install(FILES ${packed}/kestrum.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
set(doc ${CMAKE_INSTALL_DATADIR}/doc/kestrum)
install(FILES LICENSE DESTINATION ${doc} RENAME copyright)
install(FILES ${packed}/changelog.gz DESTINATION ${doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrum)
set(CPACK_PACKAGE_VENDOR "Kestrum developers")
set(CPACK_PACKAGE_CONTACT "Kestrum developers <kestrum@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "files and bytes of each file extension in a directory tree")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrum walks a directory tree, files every file under its lower-cased
extension, and shows how many files and bytes each extension holds: in a
window with a Japanese interface (kestrum) or on the command line as a
table, TAB-separated text or JSON (kestrum-cli).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps (Debian's libqt6gui6 holds the X11 platform plugin);
# the window's Japanese gothic font is found at run time, where it cannot look.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
