# Dependencies built from Debian source packages by scripts/build-deps into a
# prefix outside the clone. Targets:
#
#   tensorflow-lite::tensorflow-lite  TensorFlow Lite 2.14.1 with XNNPACK (shared)
#   flatbuffers::flatbuffers          FlatBuffers 23.5.26 (static); FLATC_EXECUTABLE is its flatc
#   deps::tflite_schema               header-only: tensorflow/lite/schema/schema_generated.h + FlatBuffers
#   deps::sentencepiece               SentencePiece 0.1.97 (static, system protobuf-lite)
#   deps::sentencepiece_train         its trainer
#   deps::darts_clone                 #include "darts_clone/darts.h"
#   deps::marisa                      marisa-trie 0.2.6 (static) with its internal headers,
#                                     e.g. #include <marisa/grimoire/vector/bit-vector.h>
#
# A dependency missing from the prefix is an error as soon as a target links it.
#
# project_flatbuffers_generate(<target> SCHEMAS a.fbs ... [FLAGS ...]) runs flatc
# (--cpp plus FLAGS, schemas included relative to the project root) at build
# time and adds a_generated.h to <target>; it lands in the folder's build
# directory, so it is included as "folder/path/a_generated.h".

set(_deps_default_prefix /var/cache/translation-app-deps)
if(NOT "$ENV{TRANSLATION_APP_DEPS_PREFIX}" STREQUAL "")
  set(_deps_default_prefix "$ENV{TRANSLATION_APP_DEPS_PREFIX}")
elseif(NOT EXISTS "${_deps_default_prefix}" AND EXISTS "$ENV{HOME}/.cache/translation-app-deps")
  set(_deps_default_prefix "$ENV{HOME}/.cache/translation-app-deps")
endif()
set(DEPS_PREFIX "${_deps_default_prefix}" CACHE PATH
    "Prefix of the dependencies built by scripts/build-deps")

set(_source_deps_missing "")   # target names that could not be defined
set(_source_deps_why "")

# _source_deps_group(<var> <directory> <pin>): sets <var> to the group's prefix
# when scripts/build-deps has finished it with the expected pin.
function(_source_deps_group var dir pin)
  set(path "${DEPS_PREFIX}/${dir}")
  set(${var} "" PARENT_SCOPE)
  if(NOT EXISTS "${path}/.stamp")
    set(_source_deps_reason "${path} is missing" PARENT_SCOPE)
    return()
  endif()
  file(READ "${path}/.stamp" stamp)
  string(FIND "${stamp}" "${pin}" at)
  if(at EQUAL -1)
    set(_source_deps_reason "${path} was built from other versions (needs ${pin})" PARENT_SCOPE)
    return()
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

macro(_source_deps_missing_targets reason)
  foreach(_t ${ARGN})
    list(APPEND _source_deps_missing ${_t})
    list(APPEND _source_deps_why "${_t}: ${reason}")
  endforeach()
endmacro()

# --------------------------------------------------------------- SentencePiece, darts-clone
_source_deps_group(_spm sentencepiece-0.1.97 "sentencepiece 0.1.97-3")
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
  _source_deps_missing_targets("SentencePiece 0.1.97-3 and darts-clone: ${_source_deps_reason}"
    deps::sentencepiece deps::sentencepiece_train deps::darts_clone)
endif()

# --------------------------------------------------------------- marisa-trie
_source_deps_group(_marisa marisa-0.2.6 "marisa 0.2.6-13")
if(_marisa)
  add_library(deps::marisa STATIC IMPORTED GLOBAL)
  set_target_properties(deps::marisa PROPERTIES
    IMPORTED_LOCATION "${_marisa}/lib/libmarisa.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_marisa}/include")
else()
  _source_deps_missing_targets("marisa-trie 0.2.6-13: ${_source_deps_reason}" deps::marisa)
endif()

# --------------------------------------------------------------- FlatBuffers, TensorFlow Lite
_source_deps_group(_tflite tflite-2.14.1 "tensorflow 2.14.1+dfsg-3.1 flatbuffers 23.5.26+dfsg-4")
if(_tflite)
  # This prefix's FlatBuffers first, so TensorFlow Lite's config reuses it.
  find_package(FlatBuffers 23.5.26 EXACT CONFIG REQUIRED
               PATHS "${_tflite}/lib/cmake/flatbuffers" NO_DEFAULT_PATH)
  list(PREPEND CMAKE_PREFIX_PATH "${_tflite}")
  find_package(tensorflow-lite CONFIG REQUIRED PATHS "${_tflite}/lib/cmake/tensorflow-lite"
               NO_DEFAULT_PATH)
  set(FLATC_EXECUTABLE "${_tflite}/bin/flatc" CACHE FILEPATH "flatc of the FlatBuffers in DEPS_PREFIX" FORCE)
  add_library(deps::tflite_schema INTERFACE IMPORTED GLOBAL)
  set_target_properties(deps::tflite_schema PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_tflite}/include"
    INTERFACE_LINK_LIBRARIES flatbuffers::flatbuffers)
else()
  _source_deps_missing_targets("TensorFlow Lite 2.14.1 and FlatBuffers 23.5.26: ${_source_deps_reason}"
    tensorflow-lite::tensorflow-lite flatbuffers::flatbuffers deps::tflite_schema)
  set(FLATC_EXECUTABLE "FLATC-NOTFOUND" CACHE FILEPATH "flatc of the FlatBuffers in DEPS_PREFIX" FORCE)
endif()

function(project_flatbuffers_generate target)
  cmake_parse_arguments(ARG "" "" "SCHEMAS;FLAGS" ${ARGN})
  if(NOT EXISTS "${FLATC_EXECUTABLE}")
    message(FATAL_ERROR "${target}: flatc (FlatBuffers 23.5.26) is not in DEPS_PREFIX=${DEPS_PREFIX}; "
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
