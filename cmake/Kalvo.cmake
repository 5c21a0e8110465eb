# Helpers shared by every folder's CMakeLists.

# kalvo_library(<target> SOURCES ... [DEPS ...]): one static library per folder.
function(kalvo_library target)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${K_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KALVO_LIBRARIES ${target})
  get_property(ours GLOBAL PROPERTY KALVO_LIBRARIES)
  foreach(dep IN LISTS K_DEPS)
    if(dep IN_LIST ours)
      # The project's own libraries are linked whole, once each, by kalvo_link, which follows this
      # list. A plain link here as well would make CMake refuse the executable (the same library
      # both whole and plain), and linking it whole here would define everything twice.
      set_property(TARGET ${target} APPEND PROPERTY KALVO_DEPS ${dep})
    else()
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# kalvo_link(<executable> <library>...): classes register themselves with the run-time type
# information from static initialisers, which a plain static link would drop for classes that are
# named only in form files. Executables therefore take the project's libraries whole.
# The project libraries that the named ones depend on (kalvo_library DEPS) come along by themselves.
function(kalvo_link target)
  set(todo ${ARGN})
  set(done)
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST done)
      continue()
    endif()
    list(APPEND done ${lib})
    if(TARGET ${lib})
      get_property(deps TARGET ${lib} PROPERTY KALVO_DEPS)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  foreach(lib IN LISTS done)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

# kalvo_test(<name> [OWN_MAIN] SOURCES ... LIBS ...): a GoogleTest program registered with ctest.
# OWN_MAIN: the sources bring their own main (desktop tests set up the Qt application there).
function(kalvo_test name)
  cmake_parse_arguments(K "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${K_SOURCES})
  kalvo_link(${name} ${K_LIBS})
  if(K_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  endif()
  include(GoogleTest)
  # Desktop tests want a private runtime directory (Qt warns without one); one per build tree.
  set(runtime ${CMAKE_BINARY_DIR}/xdg-runtime)
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT
                       "KALVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};XDG_RUNTIME_DIR=${runtime}")
endfunction()

# kalvo_embed_resources(<target> <file>...): files embedded into the binary as named resources.
include(${CMAKE_SOURCE_DIR}/cmake/Embed.cmake)
