# How the program is installed and packaged: its AppStream metadata in the
# form the release's AppStream accepts, the files installed (the program,
# its manual pages, desktop entry, metadata and icons) and the Debian
# package of them (make package). Included by the top-level CMakeLists.txt
# once the program's target exists.

# The project's home, named by the id; to be confirmed with it before the
# first release (docs/design.md).
set(HORIZON_PLOT_HOMEPAGE https://github.com/horizon-plot/horizon-plot)

# The AppStream metadata names its developer in the form the release's
# AppStream accepts: 1.0 (Debian 13) deprecates <developer_name> for
# <developer>, which 0.16 (Debian 12) does not know. Asked of appstreamcli at
# every configure; without it (make run installs no AppStream), the 1.0 form.
set(HORIZON_PLOT_DEVELOPER_NAME "The horizon-plot developers")
find_program(APPSTREAMCLI appstreamcli)
set(appstream_version 1.0)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} --version OUTPUT_VARIABLE appstream_says
                  RESULT_VARIABLE appstream_status ERROR_QUIET)
  if(appstream_status EQUAL 0 AND appstream_says MATCHES "([0-9]+\\.[0-9]+)")
    set(appstream_version ${CMAKE_MATCH_1})
  endif()
endif()
if(appstream_version VERSION_LESS 1.0)
  set(HORIZON_PLOT_DEVELOPER "<developer_name>${HORIZON_PLOT_DEVELOPER_NAME}</developer_name>")
else()
  set(HORIZON_PLOT_DEVELOPER
      "<developer id=\"io.github.horizon_plot\">\n    <name>${HORIZON_PLOT_DEVELOPER_NAME}</name>\n  </developer>")
endif()
set(HORIZON_PLOT_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/${HORIZON_PLOT_ID}.metainfo.xml)
configure_file(window/${HORIZON_PLOT_ID}.metainfo.xml.in ${HORIZON_PLOT_METAINFO} @ONLY)

# Installation: the program, its manual page in English and Russian, its
# desktop entry, AppStream metadata and icons, and a Debian package of them
# (make package) with its copyright and changelog.
include(GNUInstallDirs)
install(TARGETS horizon-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES window/${HORIZON_PLOT_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${HORIZON_PLOT_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES window/horizon-plot.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${HORIZON_PLOT_ID}.svg)
foreach(size IN LISTS HORIZON_PLOT_ICON_SIZES)
  install(FILES window/icons/horizon-plot-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${HORIZON_PLOT_ID}.png)
endforeach()

# Whoever builds the package for a distribution names themselves here; the
# default is a placeholder on a reserved domain, which Debian's tools accept.
set(HORIZON_PLOT_MAINTAINER "The horizon-plot developers <horizon-plot@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

# Debian wants manual pages and the changelog compressed at the highest
# level, without a time stamp in them (gzip -9n).
function(horizon_gzip source output)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
set(gz ${CMAKE_CURRENT_BINARY_DIR}/gz)
configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
horizon_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/horizon-plot.1 ${gz}/en/horizon-plot.1.gz)
horizon_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/horizon-plot.ru.1 ${gz}/ru/horizon-plot.1.gz)
horizon_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog ${gz}/changelog.gz)
add_custom_target(gzipped_docs ALL
  DEPENDS ${gz}/en/horizon-plot.1.gz ${gz}/ru/horizon-plot.1.gz ${gz}/changelog.gz)
install(FILES ${gz}/en/horizon-plot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${gz}/ru/horizon-plot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
install(FILES packaging/copyright ${gz}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/horizon-plot)

set(CPACK_PACKAGE_NAME horizon-plot)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HORIZON_PLOT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Surface z = sin(y²) + x·y drawn with hidden parts removed")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# Qt's colour picker speaks Russian only with Qt's translations; qt6-wayland
# lets the program run natively in a Wayland session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
# A cross build makes a package for the machine it builds for; CPack would
# name the build machine's architecture.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
