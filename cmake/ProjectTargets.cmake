# Helpers for the one-library-per-folder layout.
#
#   project_library(NAME SOURCES a.cc b.cc DEPS dep1 dep2 [WHOLE])
#     A static library named after its folder path. WHOLE marks a library whose
#     objects register themselves through static initializers; link it with
#     project_link_whole() so the registrations are kept.
#
#   project_tests(NAME SOURCES a_test.cc DEPS lib1 lib2)
#     One GoogleTest binary per folder, registered with CTest.

# While several folders are being written at once, a developer can configure
# with -DPROJECT_SKIP_INCOMPLETE=ON to leave out targets whose sources are not
# all there yet. Off by default, so CI builds every target or fails.
option(PROJECT_SKIP_INCOMPLETE "Skip targets with missing sources" OFF)

function(_project_sources_present out)
  set(${out} TRUE PARENT_SCOPE)
  if(NOT PROJECT_SKIP_INCOMPLETE)
    return()
  endif()
  foreach(src IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
    if(NOT EXISTS "${src}" AND NOT src MATCHES "${CMAKE_BINARY_DIR}")
      message(WARNING "skipping a target of ${CMAKE_CURRENT_SOURCE_DIR}: ${src} is missing")
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(project_library name)
  cmake_parse_arguments(ARG "WHOLE;HEADER_ONLY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  _project_sources_present(present ${ARG_SOURCES})
  if(NOT present OR (NOT ARG_HEADER_ONLY AND NOT ARG_SOURCES AND PROJECT_SKIP_INCOMPLETE))
    return()
  endif()
  if(ARG_HEADER_ONLY)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Links libraries whose static registrations must survive linking.
function(project_link_whole target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

function(project_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;WHOLE" ${ARGN})
  _project_sources_present(present ${ARG_SOURCES})
  if(NOT present OR NOT ARG_SOURCES)
    return()
  endif()
  foreach(dep IN LISTS ARG_DEPS ARG_WHOLE)
    if(PROJECT_SKIP_INCOMPLETE AND NOT TARGET ${dep} AND NOT dep MATCHES "::")
      return()
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  project_link_whole(${name} ${ARG_WHOLE})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# Adds a source folder; with PROJECT_SKIP_INCOMPLETE a folder without its
# CMakeLists.txt yet is left out.
function(project_subdirectory dir)
  if(PROJECT_SKIP_INCOMPLETE AND NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    message(WARNING "skipping ${dir}: no CMakeLists.txt yet")
    return()
  endif()
  add_subdirectory(${dir})
endfunction()
