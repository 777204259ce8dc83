// Gzip bodies of HTTP requests and responses.
#ifndef PLATFORM_HTTP_GZIP_H_
#define PLATFORM_HTTP_GZIP_H_

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// `data` compressed as one gzip member.
std::optional<std::string> GzipCompress(const std::string& data);

// The bytes of the gzip (or zlib) stream `data`; none when the stream is
// damaged, truncated or inflates to more than `max_size` bytes.
std::optional<std::string> GzipDecompress(const std::string& data, size_t max_size);

}  // namespace platform

#endif  // PLATFORM_HTTP_GZIP_H_
