include(CMakeFindDependencyMacro)
find_dependency(cpuinfo)
find_dependency(Threads)
get_filename_component(_XNN_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET pthreadpool)
  add_library(pthreadpool STATIC IMPORTED)
  set_target_properties(pthreadpool PROPERTIES
    IMPORTED_LOCATION "${_XNN_PREFIX}/lib/libpthreadpool.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_XNN_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
if(NOT TARGET microkernels-prod)
  add_library(microkernels-prod STATIC IMPORTED)
  set_target_properties(microkernels-prod PROPERTIES
    IMPORTED_LOCATION "${_XNN_PREFIX}/lib/libmicrokernels-prod.a")
endif()
if(NOT TARGET XNNPACK)
  add_library(XNNPACK STATIC IMPORTED)
  set_target_properties(XNNPACK PROPERTIES
    IMPORTED_LOCATION "${_XNN_PREFIX}/lib/libXNNPACK.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_XNN_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES "microkernels-prod;pthreadpool;cpuinfo::cpuinfo;m"
    IMPORTED_LINK_INTERFACE_MULTIPLICITY 3)
endif()
set(XNNPACK_FOUND TRUE)
unset(_XNN_PREFIX)
