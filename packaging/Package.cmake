# The Debian package (scripts/package): tavrel_<version>_<arch>.deb, made by CPack from the install
# rules below, so that its version is the project version like --version's and About's. The
# executable, its modules, the codec library and a default config.xml go into the package's
# folder (TAVREL_PACKAGED_FOLDER), the service unit runs `tavrel record` as the system user tavrel
# in /var/lib/tavrel, which the maintainer scripts in debian/ make and, on purge, remove.
include_guard(GLOBAL)

# Packaging builds only what the package holds (scripts/package names it), not the tests as well.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

file(RELATIVE_PATH tavrel_packaged_folder / ${TAVREL_PACKAGED_FOLDER})
install(TARGETS tavrel dodidada tavrel_screen_module tavrel_avfile
        RUNTIME DESTINATION /${tavrel_packaged_folder} LIBRARY DESTINATION /${tavrel_packaged_folder})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/config.xml DESTINATION /${tavrel_packaged_folder})

# tavrel on PATH: a link to the executable, which then finds its modules beside itself.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(RELATIVE_PATH tavrel_link_target /usr/bin ${TAVREL_PACKAGED_FOLDER}/tavrel)
file(CREATE_LINK ${tavrel_link_target} ${CMAKE_BINARY_DIR}/packaging/tavrel SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tavrel DESTINATION /usr/bin)

# The unit that `tavrel service install` writes, with the package's executable, folder and user.
file(READ ${CMAKE_CURRENT_LIST_DIR}/tavrel-record.service tavrel_unit)
string(REPLACE "ExecStart=/opt/tavrel/tavrel record" "ExecStart=${TAVREL_PACKAGED_FOLDER}/tavrel record"
       tavrel_unit "${tavrel_unit}")
string(REPLACE "Environment=TAVREL_HOME=/opt/tavrel/" "Environment=TAVREL_HOME=/var/lib/tavrel/\nUser=tavrel"
       tavrel_unit "${tavrel_unit}")
string(REGEX REPLACE "^(#[^\n]*\n)+" "# The car video recorder as a system service of the tavrel package.\n" tavrel_unit "${tavrel_unit}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/tavrel-record.service "${tavrel_unit}")
install(FILES ${CMAKE_BINARY_DIR}/packaging/tavrel-record.service DESTINATION /lib/systemd/system)

# Who answers for the package: set it for a release (-DTAVREL_PACKAGE_MAINTAINER="Name <address>").
set(TAVREL_PACKAGE_MAINTAINER "tavrel developers <tavrel@localhost>" CACHE STRING "Maintainer of the Debian package")

# What Debian asks of every package: the copyright, a changelog and a manual page.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION /usr/share/doc/tavrel)
string(TIMESTAMP tavrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/changelog
     "tavrel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${TAVREL_PACKAGE_MAINTAINER}  ${tavrel_changelog_date}\n")
install(CODE "execute_process(COMMAND gzip -9nf \"${CMAKE_BINARY_DIR}/packaging/changelog\" -c
                              OUTPUT_FILE \"${CMAKE_BINARY_DIR}/packaging/changelog.gz\")")
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION /usr/share/doc/tavrel)
install(CODE "execute_process(COMMAND gzip -9nf \"${CMAKE_CURRENT_LIST_DIR}/debian/tavrel.1\" -c
                              OUTPUT_FILE \"${CMAKE_BINARY_DIR}/packaging/tavrel.1.gz\")")
install(FILES ${CMAKE_BINARY_DIR}/packaging/tavrel.1.gz DESTINATION /usr/share/man/man1)

# Debian's name of the machine the build is for.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${TAVREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "car video recorder")
set(CPACK_PACKAGE_DESCRIPTION "Records a camera continuously into a rolling ring of capture files with the
date and time stamped into every picture, keeps within a storage budget by
deleting the oldest files, plays recordings back and exports a marked span to
AVI without re-encoding. The service tavrel-record records from power-up.")
# The libraries it links and the ones it loads itself (the modules, libavcodec and libavutil for
# H.263) as dpkg-shlibdeps names them for Debian 12 (scripts/test-package checks that the list
# still covers them); the font the time stamp is drawn in; adduser for the service's user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libsystemd0 (>= 222), \
libtinyxml2.6.2v5 (>= 2.6.2), libjpeg62-turbo (>= 1.3.1), libfreetype6 (>= 2.2.1), libgps28 (>= 3.3), \
libmicrohttpd12 (>= 0.9.50), \
libavcodec59 (>= 7:5.0) | libavcodec-extra59 (>= 7:5.0), libavformat59 (>= 7:5.0), libavutil57 (>= 7:5.0), \
libswscale6 (>= 7:5.0), libqt6core6 (>= 6.4.0), libqt6gui6 (>= 6.1.2), libqt6widgets6 (>= 6.2.0), \
libqt6network6 (>= 6.1.2), libxcb1, fonts-dejavu-core, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
