# Dependencies built from Debian source packages by scripts/build-deps into a
# prefix outside the clone; their versions and the default prefix are pinned
# in scripts/deps/pins. Targets:
#
#   tensorflow-lite::tensorflow-lite  TensorFlow Lite with XNNPACK (shared)
#   flatbuffers::flatbuffers          FlatBuffers (static); FLATC_EXECUTABLE is its flatc
#   deps::tflite_schema               header-only: tensorflow/lite/schema/schema_generated.h + FlatBuffers
#   deps::sentencepiece               SentencePiece (static, system protobuf-lite)
#   deps::sentencepiece_train         its trainer
#   deps::darts_clone                 #include "darts_clone/darts.h"
#   deps::marisa                      marisa-trie (static) with its internal headers,
#                                     e.g. #include <marisa/grimoire/vector/bit-vector.h>;
#                                     compiled from its sources in the fuzz build
#   absl::*                           in a thread-sanitized build (PROJECT_SANITIZE
#                                     holding "thread") only: abseil built with the
#                                     sanitizer, in place of Debian's
#
# A dependency missing from the prefix is an error as soon as a target links it.
#
# project_flatbuffers_generate(<target> SCHEMAS a.fbs ... [FLAGS ...]) runs flatc
# (--cpp plus FLAGS, schemas included relative to the project root) at build
# time and adds a_generated.h to <target>; it lands in the folder's build
# directory, so it is included as "folder/path/a_generated.h".

# _pin_<key> for every "key=value" line of the pins file.
set(_deps_pins_file "${CMAKE_CURRENT_LIST_DIR}/../scripts/deps/pins")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_deps_pins_file}")
file(STRINGS "${_deps_pins_file}" _deps_pin_lines REGEX "^[^#=]+=")
foreach(_line IN LISTS _deps_pin_lines)
  string(FIND "${_line}" "=" _eq)
  string(SUBSTRING "${_line}" 0 ${_eq} _key)
  math(EXPR _eq "${_eq} + 1")
  string(SUBSTRING "${_line}" ${_eq} -1 _pin_${_key})
endforeach()

set(_deps_default_prefix "${_pin_prefix}")
if(NOT "$ENV{TRANSLATION_APP_DEPS_PREFIX}" STREQUAL "")
  set(_deps_default_prefix "$ENV{TRANSLATION_APP_DEPS_PREFIX}")
elseif(NOT EXISTS "${_deps_default_prefix}" AND EXISTS "$ENV{HOME}/${_pin_home-prefix}")
  set(_deps_default_prefix "$ENV{HOME}/${_pin_home-prefix}")
endif()
set(DEPS_PREFIX "${_deps_default_prefix}" CACHE PATH
    "Prefix of the dependencies built by scripts/build-deps")

set(_source_deps_missing "")   # target names that could not be defined
set(_source_deps_why "")

# _source_deps_version(<var> <package>): the package's pinned upstream version
# (without the Debian revision and "+dfsg"), as the group directories are named.
function(_source_deps_version var package)
  string(REGEX REPLACE "(\\+dfsg[^-]*)?-[^-]*$" "" version "${_pin_${package}}")
  set(${var} "${version}" PARENT_SCOPE)
endfunction()

# _source_deps_group(<var> <group> <first package>): sets <var> to the group's
# prefix when scripts/build-deps has finished it with the pinned versions:
# every "<package> <version>" pair of its stamp (the recipe too) is the pin.
function(_source_deps_group var group package)
  _source_deps_version(version ${package})
  set(path "${DEPS_PREFIX}/${group}-${version}")
  set(${var} "" PARENT_SCOPE)
  if(NOT EXISTS "${path}/.stamp")
    set(_source_deps_reason "${path} is missing" PARENT_SCOPE)
    return()
  endif()
  file(READ "${path}/.stamp" stamp)
  string(STRIP "${stamp}" stamp)
  string(REPLACE " " ";" words "${stamp}")
  list(LENGTH words count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    set(_source_deps_reason "${path}/.stamp is malformed" PARENT_SCOPE)
    return()
  endif()
  while(words)
    list(POP_FRONT words name built)
    if(NOT "${built}" STREQUAL "${_pin_${name}}")
      set(_source_deps_reason
          "${path} was built from ${name} ${built} (needs ${name} ${_pin_${name}})" PARENT_SCOPE)
      return()
    endif()
  endwhile()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

macro(_source_deps_missing_targets reason)
  foreach(_t ${ARGN})
    list(APPEND _source_deps_missing ${_t})
    list(APPEND _source_deps_why "${_t}: ${reason}")
  endforeach()
endmacro()

# --------------------------------------------------------------- abseil (thread sanitizer)
# Debian's abseil is not built with the thread sanitizer, which then cannot
# see what absl::Mutex and its kin order; a thread-sanitized build links the
# same version built with it. Nothing in that build may load Debian's copy
# too: TensorFlow Lite, built against Debian's, needs three of its libraries,
# which are found under the same SONAMEs in this prefix only when the program
# names them itself, so every program linking TensorFlow Lite names them.
if(PROJECT_SANITIZE MATCHES "thread")
  _source_deps_group(_absl_tsan abseil-tsan abseil)
  if(NOT _absl_tsan)
    message(FATAL_ERROR "A thread-sanitized build needs abseil ${_pin_abseil} built with the sanitizer: "
                        "${_source_deps_reason}; run SANITIZE=thread scripts/build-deps "
                        "(TRANSLATION_APP_DEPS_PREFIX=${DEPS_PREFIX}).")
  endif()
  find_package(absl CONFIG REQUIRED PATHS "${_absl_tsan}/lib/cmake/absl" NO_DEFAULT_PATH)
endif()

# --------------------------------------------------------------- SentencePiece, darts-clone
_source_deps_group(_spm sentencepiece sentencepiece)
if(_spm)
  add_library(deps::sentencepiece STATIC IMPORTED GLOBAL)
  set_target_properties(deps::sentencepiece PROPERTIES
    IMPORTED_LOCATION "${_spm}/lib/libsentencepiece.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_spm}/include"
    INTERFACE_LINK_LIBRARIES "protobuf::libprotobuf-lite;Threads::Threads")
  add_library(deps::sentencepiece_train STATIC IMPORTED GLOBAL)
  set_target_properties(deps::sentencepiece_train PROPERTIES
    IMPORTED_LOCATION "${_spm}/lib/libsentencepiece_train.a"
    INTERFACE_LINK_LIBRARIES deps::sentencepiece)
  add_library(deps::darts_clone INTERFACE IMPORTED GLOBAL)
  set_target_properties(deps::darts_clone PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_spm}/include")
else()
  _source_deps_missing_targets("SentencePiece ${_pin_sentencepiece} and darts-clone: ${_source_deps_reason}"
    deps::sentencepiece deps::sentencepiece_train deps::darts_clone)
endif()

# --------------------------------------------------------------- marisa-trie
_source_deps_group(_marisa marisa marisa)
if(_marisa AND PROJECT_FUZZ)
  # The fuzz build compiles the library's sources (installed beside it)
  # with the fuzz targets' instrumentation, so that the fuzzers cover its
  # searches and the sanitizers check them. The target is made at the end of
  # the top directory, where the fuzz build's compile options are set.
  set(_marisa_fuzz_prefix "${_marisa}")
  function(_source_deps_marisa_from_sources)
    file(GLOB_RECURSE sources "${_marisa_fuzz_prefix}/src/lib/marisa/*.cc")
    add_library(deps_marisa STATIC ${sources})
    target_include_directories(deps_marisa SYSTEM
      PUBLIC "${_marisa_fuzz_prefix}/include" PRIVATE "${_marisa_fuzz_prefix}/src/lib")
    target_compile_options(deps_marisa PRIVATE -w)
    add_library(deps::marisa ALIAS deps_marisa)
  endfunction()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _source_deps_marisa_from_sources)
elseif(_marisa)
  add_library(deps::marisa STATIC IMPORTED GLOBAL)
  set_target_properties(deps::marisa PROPERTIES
    IMPORTED_LOCATION "${_marisa}/lib/libmarisa.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_marisa}/include")
else()
  _source_deps_missing_targets("marisa-trie ${_pin_marisa}: ${_source_deps_reason}" deps::marisa)
endif()

# --------------------------------------------------------------- FlatBuffers, TensorFlow Lite
_source_deps_group(_tflite tflite tensorflow)
_source_deps_version(_flatbuffers_version flatbuffers)
if(_tflite)
  # This prefix's FlatBuffers first, so TensorFlow Lite's config reuses it.
  find_package(FlatBuffers ${_flatbuffers_version} EXACT CONFIG REQUIRED
               PATHS "${_tflite}/lib/cmake/flatbuffers" NO_DEFAULT_PATH)
  list(PREPEND CMAKE_PREFIX_PATH "${_tflite}")
  find_package(tensorflow-lite CONFIG REQUIRED PATHS "${_tflite}/lib/cmake/tensorflow-lite"
               NO_DEFAULT_PATH)
  set(FLATC_EXECUTABLE "${_tflite}/bin/flatc" CACHE FILEPATH "flatc of the FlatBuffers in DEPS_PREFIX" FORCE)
  if(PROJECT_SANITIZE MATCHES "thread")
    # The abseil libraries libtensorflow-lite.so needs (see above), kept by
    # the linker though the program may not call them itself.
    set_property(TARGET tensorflow-lite::tensorflow-lite APPEND PROPERTY
      INTERFACE_LINK_OPTIONS "LINKER:--no-as-needed")
    set_property(TARGET tensorflow-lite::tensorflow-lite APPEND PROPERTY
      INTERFACE_LINK_LIBRARIES absl::hash absl::raw_hash_set absl::synchronization)
  endif()
  add_library(deps::tflite_schema INTERFACE IMPORTED GLOBAL)
  set_target_properties(deps::tflite_schema PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_tflite}/include"
    INTERFACE_LINK_LIBRARIES flatbuffers::flatbuffers)
else()
  _source_deps_missing_targets(
    "TensorFlow Lite ${_pin_tensorflow} and FlatBuffers ${_pin_flatbuffers}: ${_source_deps_reason}"
    tensorflow-lite::tensorflow-lite flatbuffers::flatbuffers deps::tflite_schema)
  set(FLATC_EXECUTABLE "FLATC-NOTFOUND" CACHE FILEPATH "flatc of the FlatBuffers in DEPS_PREFIX" FORCE)
endif()

function(project_flatbuffers_generate target)
  cmake_parse_arguments(ARG "" "" "SCHEMAS;FLAGS" ${ARGN})
  if(NOT EXISTS "${FLATC_EXECUTABLE}")
    message(FATAL_ERROR "${target}: flatc (FlatBuffers ${_flatbuffers_version}) is not in DEPS_PREFIX=${DEPS_PREFIX}; "
                        "run scripts/build-deps")
  endif()
  foreach(schema IN LISTS ARG_SCHEMAS)
    get_filename_component(abs "${schema}" ABSOLUTE)
    get_filename_component(stem "${schema}" NAME_WE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${stem}_generated.h")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND "${FLATC_EXECUTABLE}" --cpp ${ARG_FLAGS} -I "${PROJECT_SOURCE_DIR}"
              -o "${CMAKE_CURRENT_BINARY_DIR}" "${abs}"
      DEPENDS "${abs}" "${FLATC_EXECUTABLE}"
      COMMENT "flatc ${schema}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endforeach()
  target_link_libraries(${target} PUBLIC flatbuffers::flatbuffers)
endfunction()

# At the end of the configure step: any target linking a dependency that the
# prefix lacks stops the configure with the reason, instead of a bare
# "target not found".
function(_source_deps_check_use)
  if(NOT _source_deps_missing)
    return()
  endif()
  set(dirs "${CMAKE_SOURCE_DIR}")
  set(errors "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      set(links "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${t} LINK_LIBRARIES)
      endif()
      get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
      string(JOIN ";" all "${links}" "${ilinks}")
      foreach(m IN LISTS _source_deps_missing)
        string(FIND "${all}" "${m}" at)
        if(NOT at EQUAL -1)
          list(FIND _source_deps_missing "${m}" i)
          list(GET _source_deps_why ${i} why)
          list(APPEND errors "  ${t} links ${why}")
        endif()
      endforeach()
    endforeach()
  endwhile()
  if(errors)
    list(REMOVE_DUPLICATES errors)
    list(JOIN errors "\n" text)
    message(FATAL_ERROR "Dependencies missing from DEPS_PREFIX=${DEPS_PREFIX}:\n${text}\n"
                        "Build them with scripts/build-deps (TRANSLATION_APP_DEPS_PREFIX=${DEPS_PREFIX}).")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _source_deps_check_use)

if(_source_deps_missing)
  message(STATUS "Not in DEPS_PREFIX=${DEPS_PREFIX}: ${_source_deps_missing}")
endif()
