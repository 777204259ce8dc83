/*
 * Packs and unpacks whole strings with zlib. Compression is a single deflate call into a buffer
 * sized beforehand, while decompression goes through a fixed buffer piece by piece, so that the
 * size cap is checked before a piece is kept.
 */
#include "platform/http/gzip.h"

#include <zlib.h>

namespace platform {

std::optional<std::string> GzipCompress(const std::string& data) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  // There is no second deflate call, so the output has to fit at once: deflateBound gives the
  // worst case for this stream.
  out.resize(deflateBound(&stream, data.size()) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  size_t written = stream.total_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<std::string> GzipDecompress(const std::string& data, size_t max_size) {
  z_stream stream{};
  // 15 window bits plus 32: detect a gzip or zlib header.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    size_t produced = sizeof(buffer) - stream.avail_out;
    if (out.size() + produced > max_size) {
      // Replaces a Z_STREAM_END that this same piece may have brought. With a cap of 100, a
      // 10000-byte text ends in its first piece and would otherwise pass the test after the loop.
      rc = Z_BUF_ERROR;
      break;
    }
    out.append(buffer, produced);
    if (rc == Z_OK && produced == 0 && stream.avail_in == 0) {
      rc = Z_BUF_ERROR;  // truncated: no more input, stream not ended
      break;
    }
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace platform
