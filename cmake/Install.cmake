# The package as others use it: `cmake --install` puts the run-time libraries, their headers, a
# CMake package (find_package(KalvoIWSecurity) -> Kalvo::web, Kalvo::core, ..., Kalvo::security)
# and a pkg-config file under the prefix, and the demo's programs in bin; `cpack -G DEB` makes a
# Debian package of the same. The desktop and design-time libraries (Qt) stay in the tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kalvo_installed classes resources db web web_testing core admin password policy)

# One name for everything the run-time pages need; linked whole like the libraries it names.
add_library(security INTERFACE)
kalvo_link(security admin password policy)

foreach(lib IN LISTS kalvo_installed)
  # Installed side by side with other libraries: the names say whose they are.
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME kalvo_${lib})
endforeach()

install(TARGETS ${kalvo_installed} security EXPORT KalvoIWSecurityTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS kalvo-demo kalvo-db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)

# Headers keep their source paths ("platform/web/Control.h") under include/kalvo; the dataset
# layer's internals and the desktop dialogs are not part of the package.
foreach(dir platform/classes platform/db platform/web core-contract admin password policy resources)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalvo/${dir}
          COMPONENT development FILES_MATCHING PATTERN "*.h"
          PATTERN "DbText.h" EXCLUDE PATTERN "DriverErrors.h" EXCLUDE
          PATTERN "PermissionsDlg.h" EXCLUDE PATTERN "FormPolicyDlg.h" EXCLUDE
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

set(CPACK_PACKAGE_NAME kalvo-iw-security)
set(CPACK_PACKAGE_VENDOR "Kalvo IW Security developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Role-based security pages for server-side web applications, with a demo")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kalvo IW Security developers <support@kalvo.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0, libpq5, libsodium23, zlib1g, libsystemd0")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
