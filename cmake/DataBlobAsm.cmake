# Writes the assembler source of one data blob (see DataBlobs.cmake).
# Arguments: NAME, FILE, OUT.
file(SHA256 ${FILE} sha256)
# The digest, as a local symbol that nothing emits, keeps the source (and so
# any cached object) tied to the file's bytes.
set(text ".set .Lblob_${NAME}_sha256_${sha256}, 0
  .section .rodata.blob_${NAME},\"a\",@progbits
  .balign 16
  .globl _binary_${NAME}_start
  .type _binary_${NAME}_start, @object
_binary_${NAME}_start:
  .incbin \"${FILE}\"
  .globl _binary_${NAME}_end
  .type _binary_${NAME}_end, @object
_binary_${NAME}_end:
  .section .note.GNU-stack,\"\",@progbits
")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
