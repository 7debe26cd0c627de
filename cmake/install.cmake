# Install rules, laid out as a distribution package keeps them: the host (and the loopback feed
# server, when the tests built it) in the bin directory; the module under <libdir>/rdfticker/;
# its settings file under <sysconfdir>/rdfticker/ (/etc for the /usr prefix), with a link to it
# beside the module (relative within the prefix), which reads the settings file beside itself and writes through the link;
# the demo feeds under <datadir>/rdfticker/demo. On Linux `cpack -G DEB` packages the same, the
# settings file as a configuration file that upgrades keep.
install(TARGETS rdfticker
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/rdfticker
  RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/rdfticker)
if(TARGET rdfticker-host-installed)
  install(TARGETS rdfticker-host-installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET rdfticker-feed-server)
  install(TARGETS rdfticker-feed-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/rdfticker/demo)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/rdfticker.ini
  ${PROJECT_SOURCE_DIR}/docs/reliability.md ${PROJECT_SOURCE_DIR}/docs/benchmarks.md
  ${PROJECT_SOURCE_DIR}/docs/layout.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(WIN32)
  # Windows keeps the settings file beside the DLL.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/rdfticker.ini
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/rdfticker)
else()
  # Decided at install time, since cpack installs with a prefix of its own. An existing
  # settings file is the user's: a plain install keeps it (a package's staging root has none).
  set(RDFTICKER_EXAMPLE_SETTINGS ${PROJECT_SOURCE_DIR}/examples/rdfticker.ini)
  install(CODE "
    set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
    set(example \"${RDFTICKER_EXAMPLE_SETTINGS}\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_SYSCONFDIR}\")
      set(etc \"${CMAKE_INSTALL_SYSCONFDIR}\")
    elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(etc /etc)
    else()
      set(etc \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}\")
    endif()
    set(settings \"\${etc}/rdfticker/rdfticker.ini\")
    if(EXISTS \"\$ENV{DESTDIR}\${settings}\")
      message(STATUS \"Keeping: \$ENV{DESTDIR}\${settings}\")
    else()
      file(INSTALL DESTINATION \"\${etc}/rdfticker\" TYPE FILE FILES \"\${example}\")
    endif()
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${libdir}/rdfticker/rdfticker.ini\")
    # Relative when the settings file lies under the prefix, so a copied or moved prefix reads
    # its own; absolute when it lies outside (/etc for /usr), as a package's link to /etc is.
    set(target \"\${settings}\")
    string(FIND \"\${settings}\" \"\${CMAKE_INSTALL_PREFIX}/\" under)
    if(under EQUAL 0)
      file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/\${libdir}/rdfticker\" \"\${settings}\")
    endif()
    message(STATUS \"Linking: \${link} -> \${target}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
  ")
endif()

if(NOT WIN32)
  # What a distribution package carries besides: manual pages, the changelog and the
  # copyright notice, compressed the way packages keep them.
  set(RDFTICKER_PACKED ${CMAKE_BINARY_DIR}/packed)
  file(MAKE_DIRECTORY ${RDFTICKER_PACKED})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/man/rdfticker-feed-server.1
    ${RDFTICKER_PACKED}/rdfticker-feed-server.1 COPYONLY)
  execute_process(COMMAND gzip -9nf ${RDFTICKER_PACKED}/rdfticker-feed-server.1)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${RDFTICKER_PACKED}/changelog COPYONLY)
  execute_process(COMMAND gzip -9nf ${RDFTICKER_PACKED}/changelog)
  # The host's page and completions are made by the build from its option table (host/).
  set(docs ${CMAKE_BINARY_DIR}/host/docs)
  install(FILES ${docs}/rdfticker-host.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${docs}/rdfticker-host.bash RENAME rdfticker-host
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${docs}/_rdfticker-host DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${docs}/rdfticker-host.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  if(TARGET rdfticker-feed-server)
    install(FILES ${RDFTICKER_PACKED}/rdfticker-feed-server.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(FILES ${RDFTICKER_PACKED}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(NOT WIN32 AND PROJECT_IS_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME rdfticker)
  set(CPACK_PACKAGE_VENDOR "rdfticker developers")
  set(CPACK_PACKAGE_CONTACT "rdfticker developers <rdfticker@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "news-headline ticker module and a command-line host")
  set(CPACK_PACKAGE_DESCRIPTION
    "A plug-in module that rotates through RDF/RSS feeds and answers the current\n"
    "feed's name, its headlines and its picture, with rdfticker-host to show them\n"
    "in a terminal, conky, tmux, waybar, polybar, i3blocks or lemonbar.")
  string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The module loads libcurl.so.4 at its first download, so no link names it; the thread-safe
  # global set-up it asks for came with 7.84.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.84.0)")
  set(CPACK_STRIP_FILES ON)
  # Installed under DESTDIR with the real prefix, so the settings file lands in /etc.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_PREFIX /usr)
  file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/rdfticker/rdfticker.ini\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
  include(CPack)
endif()
