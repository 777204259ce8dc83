/*
 * Loads the trained weights into memory and hands them out by name. Read fetches the three files
 * and passes their contents to Parse, which fills config_ and arrays_ and returns an object only
 * if every check holds. Config and Array are then plain lookups that report a missing name or
 * unexpected dims as a status, so a caller can pass the message on.
 */
#include "tools/nmt_converter/transformer_weights.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"

namespace tools {

namespace {

// Binary mode keeps the bytes of weights.bin as they are on every platform. An empty file gives an
// empty string, not an error.
absl::StatusOr<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return absl::NotFoundError(absl::StrCat("cannot open ", path));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The returned views point into text, which must outlive them. Empty lines are dropped, among them
// the one after the final newline.
std::vector<absl::string_view> Lines(absl::string_view text) {
  std::vector<absl::string_view> lines;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Multiplies in 64 bits, as the product of int32 dims can exceed 32 bits. Without dims the result
// is 1.
int64_t WeightArray::size() const {
  int64_t n = 1;
  for (int32_t d : dims) n *= d;
  return n;
}

absl::StatusOr<TransformerWeights> TransformerWeights::Read(const std::string& directory) {
  std::string files[3];
  // The order is that of Parse's parameters.
  const char* names[3] = {"config.txt", "weights.txt", "weights.bin"};
  for (int i = 0; i < 3; ++i) {
    absl::StatusOr<std::string> data = ReadFile(directory + "/" + names[i]);
    if (!data.ok()) return data.status();
    files[i] = *std::move(data);
  }
  return Parse(files[0], files[1], files[2]);
}

absl::StatusOr<TransformerWeights> TransformerWeights::Parse(absl::string_view config,
                                                             absl::string_view index,
                                                             absl::string_view blob) {
  TransformerWeights w;
  for (absl::string_view line : Lines(config)) {
    std::vector<absl::string_view> f = absl::StrSplit(line, ' ');
    int value;
    if (f.size() != 2 || !absl::SimpleAtoi(f[1], &value)) {
      return absl::InvalidArgumentError(absl::StrCat("config.txt: bad line \"", line, "\""));
    }
    // A name given twice keeps its last value, unlike a repeated array name, which is an error.
    w.config_[std::string(f[0])] = value;
  }
  for (absl::string_view line : Lines(index)) {
    // Splitting at every single space means that a doubled space yields an empty field and so a
    // wrong field count.
    std::vector<absl::string_view> f = absl::StrSplit(line, ' ');
    const auto bad = [&](absl::string_view why) {
      return absl::InvalidArgumentError(absl::StrCat("weights.txt: ", why, " in \"", line, "\""));
    };
    if (f.size() != 4) return bad("not four fields");
    WeightArray a;
    if (f[1] == "int8") {
      a.is_int8 = true;
    } else if (f[1] != "float32") {
      return bad("unknown type");
    }
    int64_t count = 1;
    for (absl::string_view d : absl::StrSplit(f[2], ',')) {
      int dim;
      if (!absl::SimpleAtoi(d, &dim) || dim <= 0 || dim > (1 << 24)) return bad("bad dimension");
      a.dims.push_back(dim);
      count *= dim;
      // Checked after every factor, so count is at most 2^32 before the next multiplication by at
      // most 2^24 and cannot overflow int64_t.
      if (count > (int64_t{1} << 32)) return bad("too large");
    }
    uint64_t offset;
    if (!absl::SimpleAtoi(f[3], &offset) || offset % 4 != 0) return bad("bad offset");
    const uint64_t bytes = static_cast<uint64_t>(count) * (a.is_int8 ? 1 : 4);
    // Compares with the bytes left instead of adding offset and bytes, which could wrap around.
    // The first test must come first, or the subtraction itself would wrap. With a 64-byte blob,
    // offset 60 leaves 4 bytes.
    if (offset > blob.size() || bytes > blob.size() - offset) return bad("past the end of weights.bin");
    if (a.is_int8) {
      a.int8_values.resize(count);
      std::memcpy(a.int8_values.data(), blob.data() + offset, bytes);
    } else {
      // Little-endian floats: this code runs on little-endian hosts only.
      a.float_values.resize(count);
      std::memcpy(a.float_values.data(), blob.data() + offset, bytes);
    }
    if (!w.arrays_.emplace(std::string(f[0]), std::move(a)).second) return bad("repeated name");
  }
  // Runs after all lines are read, so a scale array may stand before or after its matrix. A 4,3
  // matrix needs a float32 scale of dims exactly 4. The test for two dims comes first because
  // dims[0] is read later in the condition.
  for (const auto& [name, a] : w.arrays_) {
    if (!a.is_int8) continue;
    auto scale = w.arrays_.find(name + ".scale");
    if (a.dims.size() != 2 || scale == w.arrays_.end() || scale->second.is_int8 ||
        scale->second.dims != std::vector<int32_t>{a.dims[0]}) {
      return absl::InvalidArgumentError(
          absl::StrCat("weights.txt: int8 matrix ", name, " without its row scales"));
    }
  }
  return w;
}

absl::StatusOr<int> TransformerWeights::Config(absl::string_view name) const {
  auto it = config_.find(name);
  if (it == config_.end()) {
    return absl::NotFoundError(absl::StrCat("config.txt has no ", name));
  }
  return it->second;
}

// The dims must agree in number and order: 4,3 is not 3,4. The pointer refers to an element of
// arrays_ and is valid only while that element exists.
absl::StatusOr<const WeightArray*> TransformerWeights::Array(
    absl::string_view name, const std::vector<int32_t>& dims) const {
  auto it = arrays_.find(name);
  if (it == arrays_.end()) return absl::NotFoundError(absl::StrCat("no weights ", name));
  if (it->second.dims != dims) {
    return absl::InvalidArgumentError(absl::StrCat("weights ", name, " have dims [",
                                                   absl::StrJoin(it->second.dims, ","),
                                                   "], not [", absl::StrJoin(dims, ","), "]"));
  }
  return &it->second;
}

}  // namespace tools
