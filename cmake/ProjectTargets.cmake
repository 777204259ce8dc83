# Helpers for the one-library-per-folder layout.
#
#   project_library(NAME SOURCES a.cc b.cc DEPS dep1 dep2 [WHOLE] [ALONE c.cc])
#     A static library named after its folder path. WHOLE marks a library whose
#     objects register themselves through static initializers; link it with
#     project_link_whole() so the registrations are kept. Its sources compile
#     up to PROJECT_LIBRARY_BATCH_SIZE at a time (see below); ALONE names those
#     that must compile on their own.
#
#   project_tests(NAME SOURCES a_test.cc DEPS lib1 lib2 [ALONE c_test.cc])
#     One GoogleTest binary per folder, registered with CTest. Its sources are
#     compiled with PROJECT_TEST_COMPILE_OPTIONS after the build type's flags,
#     up to PROJECT_TEST_BATCH_SIZE of them in one compile (see below); ALONE
#     names those of SOURCES that must compile on their own.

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

# Most of a source's compile time goes to parsing the project's headers (and,
# for tests, the test framework) again, so a folder's sources are compiled a
# few at a time: each batch is one generated file in the build tree that
# includes its sources by their path from the source root. Those paths, unlike
# absolute ones, are the same in every clone, so the compile cache still
# serves a fresh clone elsewhere. Set a size to 1 to compile each source on
# its own (quicker rebuilds while editing one file).
set(PROJECT_TEST_BATCH_SIZE 8 CACHE STRING
    "Test sources of one folder compiled together in one compile; 1 compiles each alone")
set(PROJECT_LIBRARY_BATCH_SIZE 16 CACHE STRING
    "Library sources of one folder compiled together in one compile; 1 compiles each alone")

# A library's batch is one archive member: a program that needs one of its
# sources links all of them. That changes nothing for plain code, but a
# source that registers something from a static initializer (a component,
# a converter, a flag) would then register in programs that never linked it
# before. Such sources, found by this pattern when the tree is configured,
# compile on their own, as do generated sources and those that reach such a
# source through the symbols they use (listed in LibrarySourcesAlone.cmake).
# The pattern is read at configure time: a registration added to a batched
# source takes its source out of the batch at the next configure (CI always
# configures afresh).
include(${CMAKE_CURRENT_LIST_DIR}/LibrarySourcesAlone.cmake)
set(_PROJECT_REGISTRATION_PATTERN
    "REGISTER_[A-Z0-9_]+\\(|_REGISTRATION\\(|Registerer|ABSL_(RETIRED_)?FLAG\\(|Registered *=")
# A protocol file that extends a message registers the extension from a
# static initializer of its generated source.
set(_PROJECT_PROTO_REGISTRATION_PATTERN "^[ \t]*extend[ \t]")
# Libraries that every program links whole (project_link_whole or
# $<LINK_LIBRARY:WHOLE_ARCHIVE,...>): all their members are linked anyway, so
# their registering sources share batches too. scripts/check-linked-whole
# (the ctest LibrariesLinkedWhole) fails when a program links one of them
# without it.
set(PROJECT_LIBRARIES_LINKED_WHOLE
  i18n_input_engine_hmm_internal_corrector
  i18n_input_engine_hmm_internal_decoder
  i18n_input_engine_hmm_internal_storage
  nlp_plimm_translit_hmm
  nlp_plimm_translit_icu
  nlp_plimm_translit_ikuro
  nlp_postproc_legacy
  nlp_preproc_internal_components
  nlp_tavik_decoder
  nlp_vesk_mobile
  toolkit_translator
)

function(_project_library_batches name out)
  cmake_parse_arguments(ARG "" "" "SOURCES;ALONE" ${ARGN})
  set(alone ${ARG_ALONE})
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path MATCHES "\\.cc$" OR path MATCHES "^${CMAKE_BINARY_DIR}/" OR NOT EXISTS ${path})
      list(APPEND alone ${src})
      continue()
    endif()
    if(name IN_LIST PROJECT_LIBRARIES_LINKED_WHOLE)
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
    file(STRINGS ${path} registers REGEX "${_PROJECT_REGISTRATION_PATTERN}" LIMIT_COUNT 1)
    if(registers OR rel IN_LIST PROJECT_LIBRARY_SOURCES_ALONE)
      list(APPEND alone ${src})
    endif()
  endforeach()
  _project_batches(${name} ${PROJECT_LIBRARY_BATCH_SIZE} files SOURCES ${ARG_SOURCES} ALONE ${alone})
  set(${out} ${files} PARENT_SCOPE)
  set(batched)
  if(NOT files STREQUAL ARG_SOURCES)
    set(batched ${ARG_SOURCES})
    if(alone)
      list(REMOVE_ITEM batched ${alone})
    endif()
  endif()
  set(${out}_batched ${batched} PARENT_SCOPE)
endfunction()

# A batch compiles with its target's options only: options a folder gives one
# of its sources (set_source_files_properties) would be dropped without a
# word. Run once the folder is read; such a source must be listed under ALONE.
function(_project_check_batched_options name)
  foreach(src IN LISTS ARGN)
    foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
      get_source_file_property(value ${src} ${property})
      if(value)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${src} has ${property} of its own, "
                            "which its batch would drop: list it under ALONE in ${name}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Generated protocol buffer sources are batched too, once the folder has
# added them (protobuf_generate runs after project_library): each compile of
# one parses the protocol buffer headers again. A batch includes them by
# their path from the build root. Those of files that extend a message stay
# alone, as registering sources do.
function(_project_generated_batches name)
  get_target_property(sources ${name} SOURCES)
  set(generated)
  set(alone)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "^${CMAKE_CURRENT_BINARY_DIR}/+[^/]+\\.pb\\.cc$")
      continue()
    endif()
    list(APPEND generated ${src})
    get_filename_component(stem ${src} NAME_WE)
    set(proto ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.proto)
    if(EXISTS ${proto} AND NOT name IN_LIST PROJECT_LIBRARIES_LINKED_WHOLE)
      file(STRINGS ${proto} registers REGEX "${_PROJECT_PROTO_REGISTRATION_PATTERN}" LIMIT_COUNT 1)
      if(registers)
        list(APPEND alone ${src})
      endif()
    endif()
  endforeach()
  _project_batches(${name}_generated ${PROJECT_LIBRARY_BATCH_SIZE} files
                   SOURCES ${generated} ALONE ${alone})
  if(files STREQUAL generated)
    return()
  endif()
  # Still sources of the target, so that they are generated before its
  # compiles, but compiled only through their batches.
  if(alone)
    list(REMOVE_ITEM generated ${alone})
    list(REMOVE_ITEM files ${alone})
  endif()
  set_source_files_properties(${generated} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${name} PRIVATE ${files})
endfunction()

# Sets `out` to the sources of target `name`: its batches of at most `size`
# and the ALONE sources.
function(_project_batches name size out)
  cmake_parse_arguments(ARG "" "" "SOURCES;ALONE" ${ARGN})
  set(files)
  set(batched)
  foreach(src IN LISTS ARG_SOURCES)
    if(src IN_LIST ARG_ALONE)
      list(APPEND files ${src})
    else()
      list(APPEND batched ${src})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(size LESS_EQUAL 1 OR count LESS 2)
    set(${out} ${ARG_SOURCES} PARENT_SCOPE)
    return()
  endif()
  # Batches of even size: 9 sources at 8 a batch compile as 5 and 4.
  math(EXPR batches "(${count} + ${size} - 1) / ${size}")
  math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  math(EXPR last "${batches} - 1")
  foreach(index RANGE ${last})
    math(EXPR begin "${index} * ${size}")
    list(SUBLIST batched ${begin} ${size} members)
    set(text "")
    foreach(src IN LISTS members)
      if(src MATCHES "^${PROJECT_BINARY_DIR}/")
        file(RELATIVE_PATH rel ${PROJECT_BINARY_DIR} ${src})
        string(REGEX REPLACE "/+" "/" rel "${rel}")
      else()
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      endif()
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch${index}.cc)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
    list(APPEND files ${batch})
  endforeach()
  # The batched sources are not listed themselves: marking them as not
  # compiled would hold for every target of the folder, and a program there
  # may compile one of them directly. The batches' dependency files track them.
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(project_library name)
  cmake_parse_arguments(ARG "WHOLE;HEADER_ONLY" "" "SOURCES;DEPS;PRIVATE_DEPS;ALONE" ${ARGN})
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
  _project_library_batches(${name} files SOURCES ${ARG_SOURCES} ALONE ${ARG_ALONE})
  add_library(${name} STATIC ${files})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(PROJECT_LIBRARY_BATCH_SIZE GREATER 1)
    # Deferred arguments are read when the call runs: the name goes in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _project_generated_batches [[${name}]])")
    if(files_batched)
      cmake_language(EVAL CODE
        "cmake_language(DEFER CALL _project_check_batched_options [[${name}]] ${files_batched})")
    endif()
  endif()
endfunction()

# Links libraries whose static registrations must survive linking.
function(project_link_whole target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

# The test sources are the largest share of the tree's compile time. Without
# debug information or optimization they compile in ≈10% less CPU time than
# at -O1, and the tests run about as fast: the code under test keeps the
# build type's flags. Set it to "-O0;-g" to step through a test.
set(PROJECT_TEST_COMPILE_OPTIONS "-O0;-g0" CACHE STRING
    "Compile options of the test sources, after the build type's")

# The compile cache does not keep links: lld links every program and module
# of the tree in less than half the default linker's CPU time.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" PROJECT_HAVE_LLD)
if(PROJECT_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

function(project_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;WHOLE;ALONE" ${ARGN})
  _project_sources_present(present ${ARG_SOURCES})
  if(NOT present OR NOT ARG_SOURCES)
    return()
  endif()
  foreach(dep IN LISTS ARG_DEPS ARG_WHOLE)
    if(PROJECT_SKIP_INCOMPLETE AND NOT TARGET ${dep} AND NOT dep MATCHES "::")
      return()
    endif()
  endforeach()
  _project_batches(${name} ${PROJECT_TEST_BATCH_SIZE} files SOURCES ${ARG_SOURCES} ALONE ${ARG_ALONE})
  # The fuzz build (build-fuzz/) keeps test targets out of "all" and out of
  # ctest; it builds only the fuzz targets.
  if(PROJECT_FUZZ)
    add_executable(${name} EXCLUDE_FROM_ALL ${files})
  else()
    add_executable(${name} ${files})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${PROJECT_TEST_COMPILE_OPTIONS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  project_link_whole(${name} ${ARG_WHOLE})
  if(NOT PROJECT_FUZZ)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()

#   project_module(NAME SOURCES a.cc DEPS lib1 [WHOLE lib2] EXPORTS file.map)
#     A module loaded at run time from beside the programs (build/bin/NAME.so),
#     exporting only what the version script EXPORTS names; everything else
#     binds within the module. WHOLE libraries are linked whole. Not built by
#     the fuzz build.
#   project_depend_on_modules(TARGET)
#     Builds every module before TARGET (a program that loads them).
function(project_module name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;DEPS;WHOLE" ${ARGN})
  _project_sources_present(present ${ARG_SOURCES})
  if(NOT present OR PROJECT_FUZZ)
    return()
  endif()
  foreach(dep IN LISTS ARG_DEPS ARG_WHOLE)
    if(NOT TARGET ${dep})
      return()
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  project_link_whole(${name} ${ARG_WHOLE})
  set_target_properties(${name} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET hidden LINK_DEPENDS ${script})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${script}" "-Wl,--no-undefined")
  set_property(GLOBAL APPEND PROPERTY PROJECT_MODULES ${name})
endfunction()

# Makes `target` depend on every module of the tree, those of folders added
# after its own included.
function(project_depend_on_modules target)
  # Deferred arguments are read when the call runs: the name goes in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _project_depend_on_modules [[${target}]])")
endfunction()
function(_project_depend_on_modules target)
  get_property(modules GLOBAL PROPERTY PROJECT_MODULES)
  if(modules)
    add_dependencies(${target} ${modules})
  endif()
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

# ---------------------------------------------------------------- sanitizers
# PROJECT_SANITIZE: a comma-separated sanitizer list (e.g. "address,undefined")
# applied to every target of the tree. scripts/test sets it from $SANITIZE into
# a build directory of its own.
set(PROJECT_SANITIZE "" CACHE STRING "Sanitizers for the whole tree, e.g. address,undefined")
if(PROJECT_SANITIZE)
  add_compile_options(-fsanitize=${PROJECT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PROJECT_SANITIZE})
endif()

# ---------------------------------------------------------------- benchmarks
#   project_benchmark(NAME SOURCES a.cc DEPS lib1 lib2)
#     A Google Benchmark program under benchmarks/, built with the tree and run
#     by hand (build/bin/<NAME>); never part of ctest.
function(project_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;WHOLE" ${ARGN})
  _project_sources_present(present ${ARG_SOURCES})
  if(NOT present)
    return()
  endif()
  if(PROJECT_FUZZ)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  project_link_whole(${name} ${ARG_WHOLE})
endfunction()

# ---------------------------------------------------------------- fuzzing
# PROJECT_FUZZ (clang only, set by scripts/fuzz in build-fuzz/): the tree is
# compiled with coverage and ASan/UBSan, and every project_fuzzer() target is
# built by the "fuzzers" target.
#
#   project_fuzzer(NAME SOURCES f.cc DEPS lib1 [WHOLE lib2] [SEEDS seeds.cc]
#                  [SEED_DEPS lib3] [FLAGS -flag=value ...])
#     A libFuzzer target beside its library (in its fuzz/ folder). SEEDS is a
#     program that writes seed inputs, made with the project's writers, into
#     the directory named by its first argument; it links DEPS, WHOLE and
#     SEED_DEPS (the writers the target itself does not run). The CTest test
#     NAME_smoke (label "fuzz") writes the seeds and fuzzes for $FUZZ_SECONDS
#     (default 10), with FLAGS added to libFuzzer's options.
#
# The seed programs only run the writers, which the ordinary tests cover: they
# are built by the ordinary tree (target "fuzz_seeds", not part of "all"),
# whose libraries CI has built already, instead of being compiled and linked
# again with the sanitizers and coverage, with every writer library only they
# need. The fuzz tree runs them from PROJECT_FUZZ_SEEDS_DIR/bin.
option(PROJECT_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(PROJECT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PROJECT_FUZZ needs clang (CXX=clang++)")
  endif()
  # -O1 and line tables (enough for the sanitizers' reports) compile the
  # instrumented tree ≈11% faster than the build type's -O2 -g.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O1 -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
  set(PROJECT_FUZZ_SEEDS_DIR "${PROJECT_SOURCE_DIR}/build" CACHE PATH
      "The ordinary build tree whose target fuzz_seeds built the seed programs")
else()
  add_custom_target(fuzz_seeds)
endif()

function(project_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;WHOLE;SEEDS;SEED_DEPS;FLAGS" ${ARGN})
  if(NOT PROJECT_FUZZ)
    if(ARG_SEEDS)
      add_executable(${name}_seeds EXCLUDE_FROM_ALL ${ARG_SEEDS})
      # Like a test, a seed program runs once for a moment.
      target_compile_options(${name}_seeds PRIVATE ${PROJECT_TEST_COMPILE_OPTIONS})
      target_link_libraries(${name}_seeds PRIVATE ${ARG_DEPS} ${ARG_SEED_DEPS})
      project_link_whole(${name}_seeds ${ARG_WHOLE})
      add_dependencies(fuzz_seeds ${name}_seeds)
    endif()
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  project_link_whole(${name} ${ARG_WHOLE})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus")
  set(seed_step "true")
  if(ARG_SEEDS)
    set(seed_step "\"${PROJECT_FUZZ_SEEDS_DIR}/bin/${name}_seeds\" \"${corpus}\"")
  endif()
  list(JOIN ARG_FLAGS " " flags)
  add_test(NAME ${name}_smoke
    COMMAND sh -c "rm -rf '${corpus}' && mkdir -p '${corpus}' && ${seed_step} && \"$<TARGET_FILE:${name}>\" -max_total_time=\${FUZZ_SECONDS:-10} -timeout=10 -rss_limit_mb=2048 ${flags} -print_final_stats=1 '${corpus}'")
  # No time limit of its own: scripts/fuzz gives ctest one that follows
  # FUZZ_SECONDS.
  set_tests_properties(${name}_smoke PROPERTIES LABELS fuzz)
endfunction()
