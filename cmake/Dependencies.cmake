# SPDX-License-Identifier: Apache-2.0
# Every library from outside the project, found once and under one name, for the whole tree.
# Included from the top CMakeLists before any folder, so that each imported target below is visible
# in every folder. The installed package (package/KalvoIWSecurityConfig.cmake.in) recreates the
# ones its libraries link under the same names; keep the two in step, and scripts/setup.sh's list
# of Debian packages with them.
#
# Names: pkg-config modules as PkgConfig::<module> (PkgConfig::sqlite3, PkgConfig::libsodium,
# PkgConfig::libzip, PkgConfig::libsystemd, PkgConfig::liboath, PkgConfig::pwquality,
# PkgConfig::libqrencode); CMake packages by their own targets
# (PostgreSQL::PostgreSQL, Boost::headers, CLI11::CLI11, ...); libcsv, which ships neither, as LibCSV::csv.
find_package(PkgConfig REQUIRED)
pkg_check_modules(sqlite3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(libsodium REQUIRED IMPORTED_TARGET libsodium)
# The export's zip archive (admin).
pkg_check_modules(libzip REQUIRED IMPORTED_TARGET libzip)
# Type=notify under systemd (the demo server).
pkg_check_modules(libsystemd REQUIRED IMPORTED_TARGET libsystemd)
# One-time codes (liboath-dev) and password quality (libpwquality-dev, with cracklib's dictionary
# from cracklib-runtime) for the core; the second factor's QR code (libqrencode-dev) for its page.
pkg_check_modules(liboath REQUIRED IMPORTED_TARGET liboath)
pkg_check_modules(pwquality REQUIRED IMPORTED_TARGET pwquality)
pkg_check_modules(libqrencode REQUIRED IMPORTED_TARGET libqrencode)

find_package(PostgreSQL REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# Names: NFC and the confusable skeletons of the spoof checker (Debian's libicu-dev).
find_package(ICU REQUIRED COMPONENTS uc i18n)
# kalvo-db's command line (Debian's libcli11-dev, header only; never part of the installed package).
find_package(CLI11 REQUIRED)

# CSV for bulk import and export: Debian's libcsv (libcsv-dev) ships no pkg-config file.
find_path(KALVO_CSV_INCLUDE_DIR csv.h REQUIRED)
find_library(KALVO_CSV_LIBRARY NAMES csv REQUIRED)
add_library(LibCSV::csv UNKNOWN IMPORTED)
set_target_properties(LibCSV::csv PROPERTIES IMPORTED_LOCATION ${KALVO_CSV_LIBRARY}
                                             INTERFACE_INCLUDE_DIRECTORIES ${KALVO_CSV_INCLUDE_DIR})

# Desktop forms, the design tool and their tests (never part of the installed package).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

find_package(GTest REQUIRED)
if(KALVO_BENCH)
  find_package(benchmark REQUIRED)
endif()
