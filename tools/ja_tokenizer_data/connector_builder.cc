/*
 * Turns a cost matrix into a sparse image: a header, one default cost per row, then for each row a
 * two-level bitmap of the stored columns followed by their values. FromDense picks the defaults
 * and fills the rows through the setters; Build checks the ids and values and serializes them.
 * Rows vary in length, and each carries the sizes of its own parts.
 */
#include "tools/ja_tokenizer_data/connector_builder.h"

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "tools/ja_tokenizer_data/image_bytes.h"

namespace tools {
namespace ja_tokenizer_data {

ConnectorBuilder::ConnectorBuilder(int size, int resolution)
    : size_(size), resolution_(resolution), default_costs_(size, 0), rows_(size) {}

// `costs` must hold size * size cells, since the rows are read through a plain pointer.
ConnectorBuilder ConnectorBuilder::FromDense(int size, const std::vector<uint16_t>& costs) {
  ConnectorBuilder builder(size, 1);
  for (int rid = 0; rid < size; ++rid) {
    const uint16_t* row = costs.data() + static_cast<size_t>(rid) * size;
    absl::flat_hash_map<uint16_t, int> counts;
    for (int lid = 0; lid < size; ++lid) ++counts[row[lid]];
    uint16_t best = 0;
    int best_count = -1;
    for (const auto& [cost, count] : counts) {
      // The hash map's iteration order is unspecified, so the tie rule is what makes the same
      // matrix give the same image.
      if (count > best_count || (count == best_count && cost < best))
        best = cost, best_count = count;
    }
    builder.SetDefaultCost(rid, best);
    for (int lid = 0; lid < size; ++lid) {
      if (row[lid] != best) builder.SetValue(rid, lid, row[lid]);
    }
  }
  return builder;
}

absl::StatusOr<std::string> ConnectorBuilder::Build() const {
  if (size_ < 0 || size_ > 0xFFFF || resolution_ < 1 || resolution_ > 0xFFFF) {
    return absl::InvalidArgumentError("the matrix size or resolution does not fit 16 bits");
  }
  const bool one_byte = resolution_ != 1;
  std::string image;
  AppendLittleEndian(0xCDAB, 2, &image);
  AppendLittleEndian(resolution_, 2, &image);
  AppendLittleEndian(size_, 2, &image);
  AppendLittleEndian(size_, 2, &image);
  for (uint16_t cost : default_costs_) AppendLittleEndian(cost, 2, &image);
  // The header takes 8 bytes and each default 2, so an odd size needs 2 more bytes to start the
  // rows on a multiple of 4.
  if (size_ % 2 != 0) AppendLittleEndian(0, 2, &image);

  const int chunks = (size_ + 7) / 8;
  // One bit per chunk of 8 columns, rounded up to whole 4-byte words: 100 columns make 13 chunks
  // and 4 bytes, 33 chunks take 8 bytes.
  const size_t chunk_bytes = static_cast<size_t>((chunks + 31) / 8) / 4 * 4;
  for (int rid = 0; rid < size_; ++rid) {
    BitVectorWriter chunk_bits;
    std::string compact, values;
    int last_chunk = -1;
    // The map yields columns in ascending order, so a chunk's columns come together and `compact`
    // gets one byte per chunk in use. Columns 1, 3 and 17 set chunk bits 0 and 2, the bytes 0x0A
    // and 0x02, and three values.
    for (const auto& [lid, value] : rows_[rid]) {
      if (lid < 0 || lid >= size_) {
        return absl::InvalidArgumentError(absl::StrCat("column ", lid, " is out of range"));
      }
      if (one_byte && value > 0xFF) {
        return absl::InvalidArgumentError(
            absl::StrCat("value ", value, " does not fit one byte (row ", rid, ")"));
      }
      const int chunk = lid / 8;
      if (chunk != last_chunk) {
        chunk_bits.Set(chunk);
        compact.push_back(0);
        last_chunk = chunk;
      }
      compact.back() = static_cast<char>(compact.back() | (1 << (lid % 8)));
      AppendLittleEndian(value, one_byte ? 1 : 2, &values);
    }
    while (compact.size() % 4 != 0) compact.push_back(0);
    while (values.size() % 4 != 0) values.push_back(0);
    if (compact.size() > 0xFFFF || values.size() > 0xFFFF) {
      return absl::InvalidArgumentError(absl::StrCat("row ", rid, " does not fit 16-bit sizes"));
    }
    std::string chunk_image = chunk_bits.Bytes();
    // Bytes() reaches only as far as the last chunk set and is empty for a row without values;
    // this gives every row the same bitmap length.
    chunk_image.resize(chunk_bytes, 0);
    AppendLittleEndian(compact.size(), 2, &image);
    AppendLittleEndian(values.size(), 2, &image);
    image += chunk_image;
    image += compact;
    image += values;
  }
  return image;
}

}  // namespace ja_tokenizer_data
}  // namespace tools
