# What gets installed besides the programs, and the Debian packages "make package" builds:
#   board    helmdisplay and lcdflood with the display's service: package helmdisplay, built in
#            the board's cross tree (armhf)
#   desktop  helmsim with the helmdisplay it runs: package helmsim, built in the native tree
# "cmake --install BUILD --prefix /usr" with DESTDIR=STAGE writes every component of the tree;
# "--component board" only the board's programs and service.

# One version for the display's product information, the packages and their changelog.
file(STRINGS ${CMAKE_SOURCE_DIR}/n2k/n2k_codes.h version_line REGEX "SOFTWARE_VERSION_OWN = ")
string(REGEX MATCH "\"([^\"]*)\"" version_match "${version_line}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "n2k/n2k_codes.h gives version ${CMAKE_MATCH_1} and project() "
                      "${PROJECT_VERSION}: change both, and add a packaging/changelog entry")
endif()
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^helmdisplay \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for version ${PROJECT_VERSION} on top")
endif()

set(HELM_PACKAGE_MAINTAINER "helmdisplay developers <helmdisplay@example.com>"
    CACHE STRING "Maintainer field of the Debian packages")
# The board's init. Relative to the prefix (with /usr: /usr/lib/systemd/system, where systemd
# looks on every image, merged /usr or not).
set(HELM_SYSTEMD_UNIT_DIR lib/systemd/system
    CACHE STRING "Where the display's systemd service goes")

# Installed folders are world-readable whatever the umask of whoever builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The service starts the program where this install puts it, so its command line is written at
# install time, with the prefix the install is given (not the one the tree was configured with).
set(unit_in ${CMAKE_SOURCE_DIR}/packaging/helmdisplay.service.in)
set(unit_out ${CMAKE_BINARY_DIR}/packaging/helmdisplay.service)
install(CODE "
  set(HELM_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${HELM_BINDIR}\")
    set(HELM_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${HELM_BINDIR}\")
  endif()
  configure_file(\"${unit_in}\" \"${unit_out}\" @ONLY)"
  COMPONENT board)
install(FILES ${unit_out} DESTINATION ${HELM_SYSTEMD_UNIT_DIR} COMPONENT board)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/helmdisplay.tmpfiles DESTINATION lib/tmpfiles.d
        RENAME helmdisplay.conf COMPONENT board)

# Each package's copyright file names the fonts the display embeds, with their licences taken
# from the font packages the build embedded them from: their paragraphs about the fonts, not
# those about Debian's packaging of them.
set(copyright ${CMAKE_BINARY_DIR}/packaging/copyright)
file(READ ${CMAKE_SOURCE_DIR}/packaging/copyright copyright_text)
foreach(font_package fonts-dejavu-core fonts-noto-extra)
  set(font_copyright /usr/share/doc/${font_package}/copyright)
  execute_process(
    COMMAND awk "BEGIN { RS = \"\"; ORS = \"\\n\\n\" }
                 /^Files: \\*\\n/ || (/^License: / && !/^License: GPL/)" ${font_copyright}
    OUTPUT_VARIABLE font_paragraphs RESULT_VARIABLE awk_status)
  if(NOT awk_status EQUAL 0 OR font_paragraphs STREQUAL "")
    message(FATAL_ERROR "No font licence found in ${font_copyright}")
  endif()
  string(APPEND copyright_text "\n${font_package}:\n\n${font_paragraphs}")
endforeach()
string(STRIP "${copyright_text}" copyright_text)
file(WRITE ${copyright}.new "${copyright_text}\n")
file(COPY_FILE ${copyright}.new ${copyright} ONLY_IF_DIFFERENT)
file(REMOVE ${copyright}.new)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/copyright)

# Debian wants the changelog and the manual pages compressed at the highest level, without a
# name or time in the gzip header, so that the same tree gives the same package.
function(helm_gzip source target)
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
helm_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog_gz})
foreach(page_component "helmdisplay;board" "lcdflood;board" "helmsim;desktop")
  list(GET page_component 0 page)
  list(GET page_component 1 component)
  set(page_out ${CMAKE_BINARY_DIR}/packaging/man/${page}.1)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${page}.1 ${page_out} @ONLY)
  helm_gzip(${page_out} ${page_out}.gz)
  install(FILES ${page_out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()

foreach(component_package "board;helmdisplay" "desktop;helmsim")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${copyright} ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endforeach()

# Each tree packages what it is built for: the cross tree the board, the native one the desktop.
if(CMAKE_CROSSCOMPILING OR NOT HELM_SIM)
  set(default_packages board)
else()
  set(default_packages desktop)
endif()
set(HELM_PACKAGES ${default_packages} CACHE STRING "Components cpack packages: board, desktop")

# The Debian architecture of the programs this tree builds.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
                  OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# cpack installs what the tree has built and builds nothing itself: "make package" builds the
# programs first, and only them.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${HELM_PACKAGES})
set(CPACK_PACKAGE_NAME helmdisplay)
set(CPACK_PACKAGE_CONTACT "${HELM_PACKAGE_MAINTAINER}")
# The staged tree is installed with the package's own prefix below DESTDIR, so that what the
# install writes (the service's command line) names the paths the package will have.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE helmdisplay)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_BOARD_PACKAGE_NAME helmdisplay)
set(CPACK_DEBIAN_BOARD_DESCRIPTION "helm display for boats with outboard engines
The software of a colour helm display on its ARM board: helmdisplay shows up
to four engines and the boat from the NMEA 2000 network, raises engine and
steering fault alarms and keeps its settings on flash. lcdflood fills the
framebuffer with one colour. A systemd service starts the display at boot.")
# dpkg enables and starts the service on a Debian image, as a package's own service would be.
set(CPACK_DEBIAN_BOARD_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME helmsim)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "simulator of the helm display's board and boat
helmsim runs the real helm display program under a device root folder, with
simulated devices, I/O board and NMEA 2000 network around it: for field
engineers reproducing a boat's problem and for development. It carries the
display program it runs and the built-in boats.")
include(CPack)
