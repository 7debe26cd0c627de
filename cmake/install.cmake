# Install rules: the host into the bin directory, the module and its example settings file
# together under <libdir>/rdfticker/ (the module reads the settings file beside itself), the
# demo feeds as documentation. On Linux `cpack -G DEB` makes a small package of the same.
install(TARGETS rdfticker
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/rdfticker
  RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/rdfticker)
install(FILES ${PROJECT_SOURCE_DIR}/examples/rdfticker.ini
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/rdfticker)
if(TARGET rdfticker-host)
  install(TARGETS rdfticker-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT WIN32 AND PROJECT_IS_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME rdfticker)
  set(CPACK_PACKAGE_VENDOR "rdfticker developers")
  set(CPACK_PACKAGE_CONTACT "rdfticker developers <rdfticker@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "news-headline ticker module and a command-line host")
  set(CPACK_PACKAGE_DESCRIPTION
    "A plug-in module that rotates through RDF/RSS feeds and answers the current feed's name, its headlines and its picture, with rdfticker-host to show them in a terminal, conky, tmux or waybar.")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The module loads libcurl.so.4 at its first download, so no link names it; the thread-safe
  # global set-up it asks for came with 7.84.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.84.0)")
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
