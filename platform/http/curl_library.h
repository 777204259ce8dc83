// The transfer library (libcurl), loaded into the process on first use.
//
// The host process starts for every batch of call lines, and most batches
// only translate. Linked at build time, libcurl and the thirty-odd shared
// libraries behind it (TLS, Kerberos, LDAP, SSH, IDN, ...) were mapped,
// relocated and initialised at every start, about as much start-up work as
// the rest of the program's libraries together; loaded here, only a process
// that fetches or checks a URL pays for them. Calls go through the function
// pointers below, declared with the header's own signatures.
#ifndef PLATFORM_HTTP_CURL_LIBRARY_H_
#define PLATFORM_HTTP_CURL_LIBRARY_H_

#include <curl/curl.h>

namespace platform {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// The process's libcurl, loaded and globally initialised by the first call
// (thread-safe; later calls return the same table). Null, and logged once as
// an error, when the library or one of its functions cannot be found: every
// user then fails as if the transfer could not start.
const CurlLibrary* Curl();

}  // namespace platform

#endif  // PLATFORM_HTTP_CURL_LIBRARY_H_
