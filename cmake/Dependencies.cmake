# Dependencies installed from Debian 12 packages by scripts/setup.
# Targets defined here are the only names later folders link against.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# A thread-sanitized build takes abseil from the deps prefix, built there with
# the sanitizer (cmake/SourceDeps.cmake); every other build takes Debian's.
if(NOT PROJECT_SANITIZE MATCHES "thread")
  find_package(absl CONFIG REQUIRED)
endif()
find_package(Protobuf REQUIRED)            # protobuf::libprotobuf-lite, protobuf_generate
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED)             # OpenSSL::Crypto
find_package(CURL REQUIRED)                # CURL::libcurl
find_package(Eigen3 CONFIG REQUIRED)       # Eigen3::Eigen
find_package(gemmlowp CONFIG REQUIRED)     # gemmlowp::eight_bit_int_gemm
find_package(GTest CONFIG REQUIRED)        # GTest::gtest, GTest::gmock
find_package(benchmark CONFIG REQUIRED)    # benchmark::benchmark
find_package(nlohmann_json CONFIG REQUIRED)  # nlohmann_json::nlohmann_json
find_package(ZLIB REQUIRED)                # ZLIB::ZLIB

pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
add_library(deps::re2 ALIAS PkgConfig::RE2)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
add_library(deps::minizip ALIAS PkgConfig::MINIZIP)

# glog: Debian ships a CMake config for it.
find_package(glog CONFIG REQUIRED)         # glog::glog

# cpp-httplib: Debian builds it as a library (with OpenSSL); found by pkg-config.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(deps::httplib ALIAS PkgConfig::HTTPLIB)

# hunspell: the spelling baseline of the auto-correction benchmark.
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
add_library(deps::hunspell ALIAS PkgConfig::HUNSPELL)

# OpenFst: headers and libraries without a CMake config. Keep its headers away
# from glog (both define LOG and CHECK).
find_path(OPENFST_INCLUDE_DIR fst/fstlib.h REQUIRED)
find_library(OPENFST_LIBRARY fst REQUIRED)
find_library(OPENFST_NGRAM_LIBRARY fstngram REQUIRED)
add_library(deps_openfst INTERFACE)
target_include_directories(deps_openfst INTERFACE ${OPENFST_INCLUDE_DIR})
target_link_libraries(deps_openfst INTERFACE ${OPENFST_NGRAM_LIBRARY} ${OPENFST_LIBRARY} ${CMAKE_DL_LIBS})
add_library(deps::openfst ALIAS deps_openfst)

# Dependencies built from Debian source packages into a prefix outside the
# clone (see scripts/build-deps); added when that prefix is present.
include(SourceDeps OPTIONAL)
