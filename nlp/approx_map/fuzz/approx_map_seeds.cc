// Writes seed maps for the string-map fuzz target into the directory named
// by the first argument: every table kind at both padding factors. The
// first byte of each seed chooses the padding factor.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/lm_image/string_map_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  using tools::lm_image::TableKind;
  std::vector<std::pair<std::string, int64_t>> entries = {{"", 1}, {"the", -4}, {"house", 9}};
  for (int i = 0; i < 20; ++i) entries.emplace_back("word" + std::to_string(i), i % 5 - 2);
  int count = 0;
  for (TableKind kind : {TableKind::kTestTable, TableKind::kBloomier, TableKind::kFastBloomier,
                         TableKind::kUnaryBloom, TableKind::kFastOneHashHighBitsBloomier}) {
    for (int padding : {1, 8}) {
      if (kind == TableKind::kFastOneHashHighBitsBloomier && padding == 1) continue;
      tools::lm_image::StringMapOptions options;
      options.padding_factor = padding;
      options.tables_per_set = kind == TableKind::kTestTable ? 2 : 1;
      options.table.kind = kind;
      options.table.error_bits = 2;
      auto bytes = tools::lm_image::WriteStringApproxMap(entries, options);
      if (!bytes.ok()) return 1;
      std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(count++) + ".map",
                        std::ios::binary);
      out.put(padding == 8 ? 1 : 0);
      out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
      if (!out) return 1;
    }
  }
  return 0;
}
