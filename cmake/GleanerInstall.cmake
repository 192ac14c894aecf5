# cmake --install: programs in bin, the libraries they load in lib/gleaner, data in share/gleaner,
# the menu entry, the icon and the manual page. Two components, so that a server can have the
# collection engine without Qt: "cli" (gleaner-cli and what a Direct run needs) and "gui" (the window
# program and the browser module).
include(GNUInstallDirs)

set(GLEANER_INSTALL_LIBDIR lib/gleaner)
set(GLEANER_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/gleaner)

foreach(program gleaner gleaner-cli)
  if(TARGET ${program})
    # The recognition library is found by its bare name through the program's run path.
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${GLEANER_INSTALL_LIBDIR}")
  endif()
endforeach()

if(TARGET gleaner-cli)
  install(TARGETS gleaner-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
endif()
if(TARGET vcode)
  install(TARGETS vcode LIBRARY DESTINATION ${GLEANER_INSTALL_LIBDIR} COMPONENT cli)
  install(FILES ${CMAKE_SOURCE_DIR}/src/vcode/zived.cds DESTINATION ${GLEANER_INSTALL_DATADIR} COMPONENT cli)
endif()
install(FILES "${CMAKE_SOURCE_DIR}/samples/program/采集配置.txt" DESTINATION ${GLEANER_INSTALL_DATADIR} COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/gleaner-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)

if(TARGET gleaner)
  install(TARGETS gleaner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
endif()
if(TARGET gleaner-browser)
  install(TARGETS gleaner-browser LIBRARY DESTINATION ${GLEANER_INSTALL_LIBDIR} COMPONENT gui)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/gleaner.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT gui)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/gleaner.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT gui)

# Debian packages: gleaner-cli (component cli) and gleaner (component gui, which needs gleaner-cli).
# The shared libraries' packages come from dpkg-shlibdeps; the rest of what they need at run time
# is named here, each a package of scripts/install-deps (a test keeps the two in step).
set(GLEANER_CLI_RUNTIME_PACKAGES tesseract-ocr-eng)
set(GLEANER_GUI_RUNTIME_PACKAGES fonts-wqy-microhei qt6-translations-l10n)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gleaner)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "gleaner developers <gleaner@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web content collector")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL cli gui)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME gleaner-cli)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME gleaner)
string(REPLACE ";" ", " CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${GLEANER_CLI_RUNTIME_PACKAGES}")
string(REPLACE ";" ", " CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "${GLEANER_GUI_RUNTIME_PACKAGES}")
set(CPACK_DEBIAN_CLI_DESCRIPTION
  "gleaner-cli collects web pages by rules, headless, for scripts and servers.\nRuns through a browser need the package gleaner as well.")
set(CPACK_DEBIAN_GUI_DESCRIPTION
  "The window program gleaner (网页采集器), and the browser module that\ngleaner-cli loads for runs through a browser.")
set(CPACK_COMPONENT_GUI_DEPENDS cli)
include(CPack)
