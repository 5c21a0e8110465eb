# SPDX-License-Identifier: Apache-2.0
# Helpers shared by every folder's CMakeLists.

# kalvo_library(<target> [PLAIN] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): one static library per
# folder, also known as Kalvo::<target> (the name the installed package gives it). DEPS are what the
# library's headers need (its users get them too); PRIVATE_DEPS only its sources. Headers are
# included as <kalvo/platform/web/Control.h>: in the tree, kalvo/ is a link to the source root
# (made once per build tree, below); in an installed copy, include/kalvo.
#
# The project's libraries are named Kalvo::<target> wherever one is linked: a mistyped Kalvo:: name
# is a configure error, where a bare one would reach the linker as a stray -l flag.
#
# Classes register themselves with the run-time type information, and embedded files with the
# resource table, from static initialisers, which a plain static link drops for anything that is
# named only in form files. A project library is therefore linked whole wherever it is linked
# (the feature travels with it to every user, so it is never linked both whole and plain); PLAIN
# marks a library that registers nothing, which links as usual.
set(KALVO_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${KALVO_INCLUDE_ROOT})
file(CREATE_LINK ${CMAKE_SOURCE_DIR} ${KALVO_INCLUDE_ROOT}/kalvo SYMBOLIC)

function(kalvo_library target)
  cmake_parse_arguments(K "PLAIN" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${K_SOURCES})
  add_library(Kalvo::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${KALVO_INCLUDE_ROOT}>
                                              $<INSTALL_INTERFACE:include>)
  if(K_PLAIN)
    set_property(TARGET ${target} PROPERTY KALVO_PLAIN ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY KALVO_LIBRARIES ${target})
  _kalvo_link_items(${target} PUBLIC ${K_DEPS})
  _kalvo_link_items(${target} PRIVATE ${K_PRIVATE_DEPS})
endfunction()

# _kalvo_target(<out> <name>): the target a name stands for (Kalvo::web -> web); anything that is
# not an alias as is. A Kalvo:: name that names nothing stops the configuration.
function(_kalvo_target out name)
  if(name MATCHES "^Kalvo::" AND NOT TARGET ${name})
    message(FATAL_ERROR "${name} is not a library of the project")
  endif()
  if(TARGET ${name})
    get_property(aliased TARGET ${name} PROPERTY ALIASED_TARGET)
    if(aliased)
      set(${out} ${aliased} PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The link item for one library: a project library whole unless it is PLAIN, anything else as is.
function(_kalvo_link_item out lib)
  _kalvo_target(lib ${lib})
  if(TARGET ${lib})
    get_property(plain TARGET ${lib} PROPERTY KALVO_PLAIN)
    get_property(imported TARGET ${lib} PROPERTY IMPORTED)
    get_property(type TARGET ${lib} PROPERTY TYPE)
    if(NOT plain AND NOT imported AND type STREQUAL "STATIC_LIBRARY")
      # An installed copy names the library by its exported name (export does not rewrite the
      # names inside LINK_LIBRARY).
      set(${out} "$<BUILD_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>>"
                 "$<INSTALL_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,Kalvo::${lib}>>" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} "${lib}" PARENT_SCOPE)
endfunction()

function(_kalvo_link_items target scope)
  foreach(name IN LISTS ARGN)
    _kalvo_target(lib ${name})
    _kalvo_link_item(item ${lib})
    target_link_libraries(${target} ${scope} ${item})
    if(TARGET ${lib})
      set_property(TARGET ${target} APPEND PROPERTY KALVO_DEPS ${lib})
    endif()
  endforeach()
endfunction()

# _kalvo_closure(<out> <library>...): the named libraries and every project library they need.
function(_kalvo_closure out)
  set(todo)
  foreach(name IN LISTS ARGN)
    _kalvo_target(lib ${name})
    list(APPEND todo ${lib})
  endforeach()
  set(all)
  while(todo)
    list(POP_FRONT todo lib)
    if(lib IN_LIST all)
      continue()
    endif()
    list(APPEND all ${lib})
    if(TARGET ${lib})
      get_property(deps TARGET ${lib} PROPERTY KALVO_DEPS)
      # Only the project's own libraries are named again here; imported ones (visible only in
      # the folder that found them) come along through the libraries' own links.
      foreach(dep IN LISTS deps)
        if(TARGET ${dep})
          get_property(imported TARGET ${dep} PROPERTY IMPORTED)
          if(NOT imported)
            list(APPEND todo ${dep})
          endif()
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# kalvo_link(<target> <library>...): links the named libraries (the project's whole, see
# kalvo_library); what they depend on comes along through their own links. The libraries are named
# users first, each before what it needs: a library linked whole must appear once on the link line,
# and CMake repeats one that an earlier item needs after it.
function(kalvo_link target)
  _kalvo_closure(all ${ARGN})
  set(ordered)
  while(all)
    # The first library that none of the rest needs (a foreach restores its loop variable).
    set(pick)
    foreach(lib IN LISTS all)
      set(needed OFF)
      foreach(other IN LISTS all)
        if(TARGET ${other})
          get_property(deps TARGET ${other} PROPERTY KALVO_DEPS)
          if(lib IN_LIST deps)
            set(needed ON)
            break()
          endif()
        endif()
      endforeach()
      if(NOT needed)
        set(pick ${lib})
        break()
      endif()
    endforeach()
    if(NOT pick)
      message(FATAL_ERROR "kalvo_link(${target}): the libraries ${all} need each other in a circle")
    endif()
    list(REMOVE_ITEM all ${pick})
    list(APPEND ordered ${pick})
  endwhile()
  get_property(type TARGET ${target} PROPERTY TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    _kalvo_link_items(${target} INTERFACE ${ordered})
  else()
    _kalvo_link_items(${target} PRIVATE ${ordered})
  endif()
endfunction()

# kalvo_direct_clients(<target>): tests and benchmarks look into the databases, the HTTP socket and
# the hashes themselves (the libraries keep these links private): SQLite, libpq, libsodium and
# the Boost headers.
function(kalvo_direct_clients target)
  target_link_libraries(${target} PRIVATE PkgConfig::sqlite3 PkgConfig::libsodium
                                          PostgreSQL::PostgreSQL Boost::headers Threads::Threads)
endfunction()

# kalvo_test(<name> [OWN_MAIN] SOURCES ... LIBS ...): a GoogleTest program registered with ctest.
# OWN_MAIN: the sources bring their own main (desktop tests set up the Qt application there).
function(kalvo_test name)
  cmake_parse_arguments(K "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  # Tests of pages drive them through the in-process test driver: whatever links the web layer
  # gets it (one link call, so that no library appears twice).
  _kalvo_closure(all ${K_LIBS})
  if(TARGET web_testing AND "web" IN_LIST all AND NOT "web_testing" IN_LIST all)
    list(APPEND K_LIBS web_testing)
  endif()
  kalvo_link(${name} ${K_LIBS})
  kalvo_direct_clients(${name})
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
