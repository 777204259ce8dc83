// Writes seed images for the language-model fuzz target into the directory
// named by the first argument: a small trigram model in every table kind,
// both map directions and both padding factors. The first byte of each seed
// chooses the padding factor.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/lm_image/lm_image_writer.h"

namespace {

constexpr char kArpa[] = R"(\data\
ngram 1=5
ngram 2=4
ngram 3=2
\1-grams:
-1.0 <s> -0.5
-1.2 </s>
-0.8 the -0.3
-1.5 house -0.2
-2.0 is
\2-grams:
-0.3 <s> the -0.1
-0.6 the house -0.2
-0.9 house is
-0.4 is </s>
\3-grams:
-0.2 <s> the house
-0.1 the house is
\end\
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  using tools::lm_image::TableKind;
  auto ngrams = tools::lm_image::ParseArpa(kArpa);
  if (!ngrams.ok()) return 1;
  int count = 0;
  for (TableKind kind : {TableKind::kTestTable, TableKind::kBloomier, TableKind::kFastBloomier,
                         TableKind::kUnaryBloom, TableKind::kFastOneHashBloomier,
                         TableKind::kFastOneHashHighBitsBloomier}) {
    for (int direction : {nlp::StructuredParams::Reverse, nlp::StructuredParams::Forward}) {
      for (int padding : {1, 8}) {
        // The one-hash kinds hold 65536 entries per table: one seed each.
        const bool one_hash = kind == TableKind::kFastOneHashBloomier ||
                              kind == TableKind::kFastOneHashHighBitsBloomier;
        if (one_hash && (padding != 8 || direction != nlp::StructuredParams::Reverse)) continue;
        tools::lm_image::LmImageOptions options;
        options.padding_factor = padding;
        options.direction = direction;
        options.table.kind = kind;
        options.table.error_bits = one_hash ? 0 : 4;
        options.shared_value_table = (count % 2) == 1;
        auto image = tools::lm_image::WriteLmImage(*ngrams, options);
        if (!image.ok()) return 1;
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(count++) + ".lm",
                          std::ios::binary);
        out.put(padding == 8 ? 1 : 0);
        out.write(image->data(), static_cast<std::streamsize>(image->size()));
        if (!out) return 1;
      }
    }
  }
  return 0;
}
