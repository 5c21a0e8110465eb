# SPDX-License-Identifier: Apache-2.0
# The package as others use it: `cmake --install` puts the run-time libraries, their headers, a
# CMake package (find_package(KalvoIWSecurity) -> Kalvo::web, Kalvo::core, ..., Kalvo::security)
# and a pkg-config file under the prefix (component "development"), and the programs kalvo-demo,
# kalvo-db and kalvo-design in bin (component "tools"). `cpack -G DEB` makes two Debian packages of
# them: libkalvo-iw-security-dev and kalvo-iw-security-tools (with its debug information split
# into kalvo-iw-security-tools-dbgsym). The desktop and design-time libraries (Qt) stay in the
# tree; the design tool links them in.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kalvo_installed classes resources db web web_testing core admin password policy)

# One name for everything the run-time pages need; linked whole like the libraries it names.
add_library(security INTERFACE)
add_library(Kalvo::security ALIAS security)
kalvo_link(security Kalvo::admin Kalvo::password Kalvo::policy)

foreach(lib IN LISTS kalvo_installed)
  # Installed side by side with other libraries: the names say whose they are.
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME kalvo_${lib})
endforeach()

install(TARGETS ${kalvo_installed} security EXPORT KalvoIWSecurityTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS kalvo-demo kalvo-db kalvo-design RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT tools)
# Debian ships static libraries without their debug information (dh_strip --strip-debug): a
# program linked with the build tree's libraries weighs about 60 MB, almost all of it DWARF.
# `cmake --install --strip` does the same here (install(TARGETS) strips only programs); the Debian
# packages get it from package/StripArchives.cmake.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB kalvo_archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libkalvo_*.a\")
    foreach(a IN LISTS kalvo_archives)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --enable-deterministic-archives \"\${a}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
" COMPONENT development)

# Headers keep their source paths under include/kalvo (<kalvo/platform/web/Control.h>). A layer's
# server/ and internal/ folders are its back room and the core's desktop/ folder is Qt: neither is
# part of the package.
foreach(dir platform/classes platform/db platform/web core-contract admin password policy resources)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalvo/${dir}
          COMPONENT development FILES_MATCHING PATTERN "*.h"
          PATTERN "server" EXCLUDE PATTERN "internal" EXCLUDE PATTERN "desktop" EXCLUDE
          PATTERN "forms" EXCLUDE PATTERN "images" EXCLUDE PATTERN "schema" EXCLUDE
          PATTERN "client" EXCLUDE)
endforeach()

set(kalvo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KalvoIWSecurity)
install(EXPORT KalvoIWSecurityTargets NAMESPACE Kalvo:: DESTINATION ${kalvo_cmake_dir}
        COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/KalvoIWSecurityConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/KalvoIWSecurityConfig.cmake
                              INSTALL_DESTINATION ${kalvo_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KalvoIWSecurityConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/KalvoIWSecurityConfig.cmake
              ${CMAKE_BINARY_DIR}/package/KalvoIWSecurityConfigVersion.cmake
        DESTINATION ${kalvo_cmake_dir} COMPONENT development)

# pkg-config: users first, so that a single pass of the linker finds everything.
set(KALVO_PC_LIBS "")
foreach(lib admin password policy core web db resources classes)
  string(APPEND KALVO_PC_LIBS " -lkalvo_${lib}")
endforeach()
string(STRIP "${KALVO_PC_LIBS}" KALVO_PC_LIBS)
# The prefix is taken at install time, so that `cmake --install --prefix DIR` writes DIR.
file(READ ${CMAKE_SOURCE_DIR}/cmake/package/kalvo-iw-security.pc.in kalvo_pc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/cmake/package/kalvo-iw-security.pc.in)
string(REPLACE "@CMAKE_INSTALL_PREFIX@" "@KALVO_PC_PREFIX@" kalvo_pc "${kalvo_pc}")
string(REPLACE "@CMAKE_INSTALL_LIBDIR@" "${CMAKE_INSTALL_LIBDIR}" kalvo_pc "${kalvo_pc}")
string(REPLACE "@CMAKE_INSTALL_INCLUDEDIR@" "${CMAKE_INSTALL_INCLUDEDIR}" kalvo_pc "${kalvo_pc}")
string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" kalvo_pc "${kalvo_pc}")
string(REPLACE "@KALVO_PC_LIBS@" "${KALVO_PC_LIBS}" kalvo_pc "${kalvo_pc}")
file(WRITE ${CMAKE_BINARY_DIR}/package/kalvo-iw-security.pc.in "${kalvo_pc}")
install(CODE "
  set(KALVO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/package/kalvo-iw-security.pc.in\"
                 \"${CMAKE_BINARY_DIR}/package/kalvo-iw-security.pc\" @ONLY)
" COMPONENT development)
install(FILES ${CMAKE_BINARY_DIR}/package/kalvo-iw-security.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# What Debian calls the documentation of each package: the copyright file in the machine-readable
# format, the Debian changelog (gzip -9n, as dh_installchangelogs leaves it) and the NOTICE that
# the licence asks to be passed on, and the project's CHANGELOG.md as the upstream changelog.
set(kalvo_deb_dev libkalvo-iw-security-dev)
set(kalvo_deb_tools kalvo-iw-security-tools)
set(kalvo_deb_revision 1)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
foreach(pair cmake/package/changelog.Debian:changelog.Debian.gz CHANGELOG.md:changelog.gz)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/${from}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/${to} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${from})
endforeach()
foreach(pair development:${kalvo_deb_dev} tools:${kalvo_deb_tools})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz
                ${CMAKE_BINARY_DIR}/package/changelog.gz ${CMAKE_SOURCE_DIR}/NOTICE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The Debian packages of the two components. The -dev package depends on exactly the -dev
# packages its CMake package (package/KalvoIWSecurityConfig.cmake.in: pkg-config's sqlite3 and
# libsodium, libzip, liboath, pwquality and libqrencode, PostgreSQL, ICU, libcsv, Boost, nlohmann_json, ZLIB) and its pkg-config file
# (-lsqlite3 -lpq -lsodium -licu -lcsv -lzip -loath -lpwquality -lqrencode -lz, Requires nlohmann_json) name; keep the three in step. The tools' run-time
# dependencies are read from their programs by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME kalvo-iw-security)
set(CPACK_PACKAGE_VENDOR "Kalvo IW Security developers")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it above each package's own synopsis.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kalvo.example/")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL development tools)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kalvo IW Security developers <support@kalvo.example>")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${kalvo_deb_revision})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${kalvo_deb_dev})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libsqlite3-dev, libpq-dev, libsodium-dev, libicu-dev, libcsv-dev, libzip-dev, liboath-dev, libpwquality-dev, libqrencode-dev, cracklib-runtime, libboost1.81-dev, nlohmann-json3-dev, zlib1g-dev, pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "role-based security pages for C++ web applications - development files
Kalvo IW Security gives a C++20 web application the user interface of a
role-based security model: an administration page for users, groups,
permissions and memberships, a change-password page and a form policy
designer, over a security core with sign-in, argon2id password hashes,
permission checks and form policies enforced on a page's controls, on SQLite
or PostgreSQL.

This package holds the headers, the static libraries, the CMake package
(find_package(KalvoIWSecurity)) and the pkg-config file kalvo-iw-security.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${kalvo_deb_tools})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION web)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries dpkg-shlibdeps finds: cracklib's dictionary, which password quality reads
# (libcrack2 only recommends it, and without it every password is refused).
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "cracklib-runtime")
set(CPACK_DEBIAN_TOOLS_DEBUGINFO_PACKAGE ON)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "role-based security pages for C++ web applications - demo and tools
Kalvo IW Security gives a C++20 web application the user interface of a
role-based security model, on SQLite or PostgreSQL.

This package holds kalvo-demo (the demo web application), kalvo-db (creates
a security database, sets passwords, prints the audit log) and kalvo-design
(the design tool for the package's form files, on Qt 6).")

# Static libraries lose their debug information in the packages only (package/StripArchives.cmake);
# the programs' goes to the -dbgsym package.
set(CPACK_KALVO_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package/StripArchives.cmake)
include(CPack)
