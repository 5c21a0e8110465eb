# SPDX-License-Identifier: Apache-2.0
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files before it packs them: the static
# libraries lose their debug information as dh_strip --strip-debug leaves them in Debian's -dev
# packages (symbols stay, so a program links as before), and their members get fixed dates and
# owners. The programs are left alone: CPack moves their debug information to the -dbgsym package.
file(GLOB_RECURSE kalvo_archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
if(NOT kalvo_archives)
  message(FATAL_ERROR "StripArchives: no static library under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(a IN LISTS kalvo_archives)
  execute_process(COMMAND "${CPACK_KALVO_STRIP}" --strip-debug --enable-deterministic-archives "${a}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
