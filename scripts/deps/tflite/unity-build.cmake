# Read by TensorFlow Lite's CMakeLists.txt right after its project() call
# (CMAKE_PROJECT_tensorflow-lite_INCLUDE, set by scripts/build-deps).
#
# The library's sources compile eight at a time (CMake's unity build): most
# of a kernel's compile went to parsing the optimized and reference operator
# headers and Eigen again, some 8 s of CPU each time. These compile alone:
#  - the sources that rename Eigen's namespace (EigenForTFLite) and set
#    Eigen's threading and contraction macros before including it: in a
#    batch, they would see Eigen as an earlier source included it, or leave
#    those macros to the sources after them;
#  - sources that define a constant or function of the same name at file
#    scope as another source does, or the strong definition of a function
#    that another source defines weak;
#  - portable_tensor_utils.cc, which is guarded by tensor_utils.h's include
#    guard: after a source that included that header, it would compile to
#    nothing.
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
set_source_files_properties(
  kernels/conv.cc
  kernels/cpu_backend_gemm_eigen.cc
  kernels/eigen_support.cc
  kernels/hashtable_import.cc
  kernels/hashtable_size.cc
  kernels/internal/portable_tensor_utils.cc
  simple_memory_arena_debug_dump.cc
  simple_planner.cc
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
