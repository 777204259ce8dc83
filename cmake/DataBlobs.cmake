# Built-in data blobs: bytes compiled into a program or a shared library,
# bounded by the symbols _binary_<NAME>_start and _binary_<NAME>_end, which
# the input engine's data manager finds with dlsym.
#
#   project_data_blob(TARGET target NAME name FILE path)
#     Adds to `target` an assembler source, generated at build time, that
#     holds the file's bytes: read-only data, 16-byte aligned (models read
#     their 8-byte records in place), with a GNU-stack note so that the
#     stack stays non-executable. The source carries the file's SHA-256, so
#     a changed file recompiles (the compile cache does not read the file an
#     .incbin names). NAME may hold letters, digits and underscores. A
#     program whose blobs are to be found through the program itself needs
#     ENABLE_EXPORTS.
enable_language(ASM)

function(project_data_blob)
  cmake_parse_arguments(ARG "" "TARGET;NAME;FILE" "" ${ARGN})
  if(NOT ARG_NAME MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "project_data_blob: bad blob name '${ARG_NAME}'")
  endif()
  get_filename_component(file ${ARG_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_blob_${ARG_NAME}.S)
  add_custom_command(OUTPUT ${asm}
    COMMAND ${CMAKE_COMMAND} -DNAME=${ARG_NAME} -DFILE=${file} -DOUT=${asm}
            -P ${PROJECT_SOURCE_DIR}/cmake/DataBlobAsm.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/DataBlobAsm.cmake
    COMMENT "Data blob ${ARG_NAME}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${asm})
endfunction()
