# Helpers shared by every folder's CMakeLists.

# kalvo_library(<target> SOURCES ... [DEPS ...]): one static library per folder.
function(kalvo_library target)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${K_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(K_DEPS)
    target_link_libraries(${target} PUBLIC ${K_DEPS})
  endif()
endfunction()

# kalvo_link(<executable> <library>...): classes register themselves with the run-time type
# information from static initialisers, which a plain static link would drop for classes that are
# named only in form files. Executables therefore take the project's libraries whole.
function(kalvo_link target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

# kalvo_test(<name> SOURCES ... LIBS ...): a GoogleTest program registered with ctest.
function(kalvo_test name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${K_SOURCES})
  kalvo_link(${name} ${K_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "KALVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
