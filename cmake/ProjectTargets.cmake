# Helpers for the one-library-per-folder layout.
#
#   project_library(NAME SOURCES a.cc b.cc DEPS dep1 dep2 [WHOLE])
#     A static library named after its folder path. WHOLE marks a library whose
#     objects register themselves through static initializers; link it with
#     project_link_whole() so the registrations are kept.
#
#   project_tests(NAME SOURCES a_test.cc DEPS lib1 lib2)
#     One GoogleTest binary per folder, registered with CTest.

function(project_library name)
  cmake_parse_arguments(ARG "WHOLE;HEADER_ONLY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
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
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  project_link_whole(${name} ${ARG_WHOLE})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
