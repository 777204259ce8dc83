/*
 * Opens libcurl at run time and fills a table of its functions by symbol name. Curl runs Load once
 * and keeps the result, so a failed load is not tried again and later calls get the same null
 * pointer. Load finds every symbol before it runs the global initialisation, and hands out the
 * table only when both have succeeded.
 */
#include "platform/http/curl_library.h"

#include <dlfcn.h>

#include <glog/logging.h>

namespace platform {
namespace {

// The runtime name of the library the build's curl.h describes.
constexpr char kLibraryName[] = "libcurl.so.4";

// Takes the pointer type F from the destination, so each symbol gets the signature of its table
// field. A missing symbol leaves null there.
template <typename F>
bool Resolve(void* handle, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(handle, name));
  if (*function == nullptr) LOG(ERROR) << "The transfer library has no " << name;
  return *function != nullptr;
}

const CurlLibrary* Load() {
  // Never closed: the library's global state lives as long as the process.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    LOG(ERROR) << "Cannot load the transfer library " << kLibraryName << ": "
               << (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  static CurlLibrary library;
  decltype(&::curl_global_init) global_init = nullptr;
  // The chain stops at the first missing name, so one error is logged even if all fourteen are
  // absent.
  const bool complete = Resolve(handle, "curl_global_init", &global_init) &&
                        Resolve(handle, "curl_easy_init", &library.easy_init) &&
                        Resolve(handle, "curl_easy_setopt", &library.easy_setopt) &&
                        Resolve(handle, "curl_easy_perform", &library.easy_perform) &&
                        Resolve(handle, "curl_easy_getinfo", &library.easy_getinfo) &&
                        Resolve(handle, "curl_easy_cleanup", &library.easy_cleanup) &&
                        Resolve(handle, "curl_easy_strerror", &library.easy_strerror) &&
                        Resolve(handle, "curl_slist_append", &library.slist_append) &&
                        Resolve(handle, "curl_slist_free_all", &library.slist_free_all) &&
                        Resolve(handle, "curl_url", &library.url) &&
                        Resolve(handle, "curl_url_set", &library.url_set) &&
                        Resolve(handle, "curl_url_get", &library.url_get) &&
                        Resolve(handle, "curl_url_cleanup", &library.url_cleanup) &&
                        Resolve(handle, "curl_free", &library.free);
  if (!complete) return nullptr;
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    LOG(ERROR) << "The transfer library did not initialise";
    return nullptr;
  }
  return &library;
}

}  // namespace

const CurlLibrary* Curl() {
  // The language runs this initialiser once even when threads arrive together; the others wait for
  // it.
  static const CurlLibrary* const library = Load();
  return library;
}

}  // namespace platform
