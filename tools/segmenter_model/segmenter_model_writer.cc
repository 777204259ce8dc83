/*
 * Turns segmenter weights and vocabularies into bytes, and those bytes into C++ source.
 * QuantizeEmbedding packs float rows into bytes with one bfloat16 scale each, WriteSegmenterBlock
 * lays out all arrays in a fixed order, and MergeVocabulary joins the word lists. The
 * constant-model functions chain these steps for tests, and WriteModelSource prints the finished
 * strings as literals. Numbers are written low byte first, independent of the host.
 */
#include "tools/segmenter_model/segmenter_model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nlp/brell/components/common/mobile/task_spec.pb.h"

namespace segmenter_model {
namespace {

void PutU32(uint32_t value, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

void PutU16(uint16_t value, std::string* out) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

// memcpy takes the bit pattern of the float unchanged, and PutU32 then fixes the byte order.
void PutFloats(const std::vector<float>& values, std::string* out) {
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    PutU32(bits, out);
  }
}

// Appends `bytes` as string-literal lines of at most `width` source
// characters: printable ASCII as itself, everything else as a three-digit
// octal escape (which never swallows a following digit).
void AppendLiteral(const std::string& bytes, size_t width, std::string* out) {
  std::string line = "    \"";
  for (unsigned char c : bytes) {
    std::string piece;
    // A quote or backslash would end or alter the literal, and a question mark is escaped so that
    // no trigraph can form.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      piece = std::string(1, static_cast<char>(c));
    } else {
      // Room for the backslash, three digits and the terminating zero.
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\%03o", c);
      piece = escape;
    }
    // The extra 1 keeps room for the closing quote. At width 78 a line holds 72 characters of
    // content, or 18 octal escapes, and an escape is not split between lines.
    if (line.size() + piece.size() + 1 > width) {
      *out += line + "\"\n";
      line = "    \"";
    }
    line += piece;
  }
  *out += line + "\"";
}

// Vocabulary lists stay readable: UTF-8 text with "\000" after each entry,
// one line per 16 entries.
void AppendVocabularyLiteral(const std::string& merged, std::string* out) {
  std::string line = "    \"";
  int entries_on_line = 0;
  for (unsigned char c : merged) {
    if (c == 0) {
      // Three digits are needed: a shorter escape would take in a digit that starts the next
      // entry.
      line += "\\000";
      // Lines break only after a zero byte, so a character's UTF-8 bytes stay together. The list's
      // closing zero counts as an entry too.
      if (++entries_on_line == 16) {
        *out += line + "\"\n";
        line = "    \"";
        entries_on_line = 0;
      }
    } else if (c == '"' || c == '\\' || c == '?') {
      line += '\\';
      line += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\%03o", c);
      line += escape;
    } else {
      line += static_cast<char>(c);
    }
  }
  *out += line + "\"";
}

}  // namespace

// The order of fields is the format: no tags or offsets are written, so moving one field shifts
// everything behind it. Sizes are copied from the rows and cols members without comparing them to
// the vectors.
std::string WriteSegmenterBlock(const SegmenterWeights& w) {
  std::string out;
  PutU32(w.spaces[0].rows, &out);
  PutU32(w.spaces[1].rows, &out);
  PutU32(w.spaces[0].cols, &out);
  PutU32(w.spaces[1].cols, &out);
  for (const EmbeddingSpace& space : w.spaces) {
    // Each space is its scales, two bytes per row, directly followed by its weights; nothing
    // separates the first space from the second.
    for (uint16_t scale : space.scales) PutU16(scale, &out);
    out.append(reinterpret_cast<const char*>(space.weights.data()),
               space.weights.size());
  }
  while (out.size() % 4 != 0) out.push_back('\0');
  // Up to three zero bytes above have brought the size to a multiple of four, so the 32-bit fields
  // from here on are aligned relative to the block's start.
  PutU32(w.hidden[0].rows, &out);
  PutU32(w.hidden[1].rows, &out);
  PutU32(w.hidden[0].cols, &out);
  PutU32(w.hidden[1].cols, &out);
  PutFloats(w.hidden[0].weights, &out);
  PutFloats(w.hidden[1].weights, &out);
  // The biases are stored as matrices of one column: their two lengths come first as rows, then a
  // column count of 1 for each.
  PutU32(static_cast<uint32_t>(w.hidden[0].bias.size()), &out);
  PutU32(static_cast<uint32_t>(w.hidden[1].bias.size()), &out);
  PutU32(1, &out);
  PutU32(1, &out);
  PutFloats(w.hidden[0].bias, &out);
  PutFloats(w.hidden[1].bias, &out);
  PutU32(w.softmax.rows, &out);
  PutU32(w.softmax.cols, &out);
  PutFloats(w.softmax.weights, &out);
  PutU32(static_cast<uint32_t>(w.softmax.bias.size()), &out);
  PutU32(1, &out);
  PutFloats(w.softmax.bias, &out);
  PutU32(w.features[0], &out);
  PutU32(w.features[1], &out);
  // The settings are binary and may contain zero bytes, so the length goes in front. They come
  // last because their size need not be a multiple of four.
  PutU32(static_cast<uint32_t>(w.task_spec.size()), &out);
  out += w.task_spec;
  return out;
}

// Entries must be non-empty and free of zero bytes, since an empty one would look like the end of
// the list. The single entry "a" becomes the bytes 'a', 0, 0.
std::string MergeVocabulary(const std::vector<std::string>& entries) {
  std::string merged;
  for (const std::string& entry : entries) {
    merged += entry;
    merged.push_back('\0');
  }
  merged.push_back('\0');
  return merged;
}

uint16_t FloatToBfloat16(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // Adds just under half a unit of the kept bits, or exactly half if the kept value is odd.
  // 0x3F808000 becomes 0x3F80FFFF and is cut to 0x3F80, while 0x3F818000 carries over to 0x3F82.
  const uint32_t rounding = 0x7FFF + ((bits >> 16) & 1);
  return static_cast<uint16_t>((bits + rounding) >> 16);
}

// Exact, because every bfloat16 is a float whose low 16 bits are zero.
float Bfloat16ToFloat(uint16_t value) {
  const uint32_t bits = static_cast<uint32_t>(value) << 16;
  float result;
  std::memcpy(&result, &bits, sizeof(result));
  return result;
}

EmbeddingSpace QuantizeEmbedding(const std::vector<float>& values, int rows,
                                 int cols) {
  EmbeddingSpace space;
  space.rows = rows;
  space.cols = cols;
  space.scales.resize(rows);
  space.weights.resize(static_cast<size_t>(rows) * cols);
  for (int r = 0; r < rows; ++r) {
    const float* row = values.data() + static_cast<size_t>(r) * cols;
    float largest = 0.0f;
    for (int c = 0; c < cols; ++c) largest = std::max(largest, std::fabs(row[c]));
    // For a largest value of 0.5 the nearest scale is 0x3B81, whose 127 steps reach only 0.49997.
    // The next line therefore moves to 0x3B82, about 0.003967, and 0.5 is stored as 126 + 128 =
    // 254.
    uint16_t scale_bits = FloatToBfloat16(largest / 127.0f);
    // Round the scale up so that the largest value still fits.
    if (Bfloat16ToFloat(scale_bits) * 127.0f < largest) ++scale_bits;
    // A row of zeros would get scale 0 and divide 0 by 0 below. Any positive scale works; all its
    // bytes become 128.
    if (largest == 0.0f) scale_bits = FloatToBfloat16(1.0f / 127.0f);
    space.scales[r] = scale_bits;
    const float scale = Bfloat16ToFloat(scale_bits);
    for (int c = 0; c < cols; ++c) {
      long q = std::lround(row[c] / scale);
      // The symmetric limit keeps byte 0 unused: stored values run from 1 to 255 with 128 as zero.
      q = std::min(127L, std::max(-127L, q));
      space.weights[static_cast<size_t>(r) * cols + c] =
          static_cast<uint8_t>(q + 128);
    }
  }
  return space;
}

std::string SegmenterTaskSpec(const std::string& language) {
  nlp_brell::mobile::TaskSpec spec;
  // The rows borrow the characters of `language`, which outlives the array. Their order is the
  // order in the serialized message, and the tests pin both a position and the total size.
  const char* const kParameters[][2] = {
      {"bin_segmenter_embedding_dims", "16;32"},
      {"bin_segmenter_embedding_names", "bigrams;chars"},
      {"bin_segmenter_features",
       "offset(-2).char-bigram offset(-1).char-bigram char-bigram "
       "offset(1).char-bigram; offset(-3).char offset(-2).char "
       "offset(-1).char offset.char offset(1).char offset(2).char "
       "offset(3).char"},
      {"bin_segmenter_features_predicate_maps", "none;none"},
      {"language", language.c_str()},
      {"halvern_feature_syntax_version", "2"},
      {"space_as_unk", "false"},
      {"use_embedding_network", "true"},
      {"document_analyzer", "brell"},
  };
  for (const auto& parameter : kParameters) {
    nlp_brell::mobile::TaskSpec_Parameter* p = spec.add_parameter();
    p->set_name(parameter[0]);
    p->set_value(parameter[1]);
  }
  return spec.SerializeAsString();
}

SegmenterWeights ConstantSegmenterWeights(int num_chars, int num_bigrams,
                                          int answer,
                                          const std::string& language) {
  SegmenterWeights w;
  // The extra rows stand for values outside the vocabulary: unknown and beyond the line for
  // bigrams, and break character, unknown and beyond the line for characters.
  const int rows[2] = {num_bigrams + 2, num_chars + 3};
  for (int i = 0; i < 2; ++i) {
    w.spaces[i] = QuantizeEmbedding(
        std::vector<float>(static_cast<size_t>(rows[i]) * 2, 0.0f), rows[i], 2);
  }
  // Two columns for each of the 4 + 7 features, 22 inputs.
  const int inputs = 2 * static_cast<int>(w.features[0] + w.features[1]);
  w.hidden[0] = {inputs, 4, std::vector<float>(inputs * 4, 0.0f),
                 std::vector<float>(4, 0.0f)};
  w.hidden[1] = {4, 4, std::vector<float>(16, 0.0f), std::vector<float>(4, 0.0f)};
  // With zero weights the input has no effect and the output bias alone decides. An answer of 1
  // favours class 1, and any other value favours class 0.
  w.softmax = {4, 2, std::vector<float>(8, 0.0f),
               answer == 1 ? std::vector<float>{-1.0f, 1.0f}
                           : std::vector<float>{1.0f, -1.0f}};
  w.task_spec = SegmenterTaskSpec(language);
  return w;
}

SegmenterModelBytes ConstantSegmenterModel(
    const std::vector<std::string>& chars,
    const std::vector<std::string>& bigrams, int answer,
    const std::string& language) {
  SegmenterModelBytes model;
  // The row counts are taken from the same lists that are merged below, which keeps the network
  // and its vocabularies in step.
  model.block = WriteSegmenterBlock(ConstantSegmenterWeights(
      static_cast<int>(chars.size()), static_cast<int>(bigrams.size()), answer,
      language));
  model.char_tokens = MergeVocabulary(chars);
  model.bigram_tokens = MergeVocabulary(bigrams);
  return model;
}

std::string WriteModelSource(const std::vector<std::string>& header_lines,
                             const std::string& block,
                             const std::string& char_tokens,
                             const std::string& bigram_tokens) {
  std::string out;
  for (const std::string& line : header_lines) out += "// " + line + "\n";
  out += "\n";
  out += "alignas(16) const char kSegmenterModelBlock[] =\n";
  AppendLiteral(block, 78, &out);
  // The size is that of the string, one less than sizeof the array, since the literal adds a
  // terminating zero of its own. Code that uses the array has to go by this constant.
  out += ";\nconst size_t kSegmenterModelBlockSize = " +
         std::to_string(block.size()) + ";\n\n";
  out += "const char kSegmenterCharTokens[] =\n";
  AppendVocabularyLiteral(char_tokens, &out);
  out += ";\nconst size_t kSegmenterCharTokensSize = " +
         std::to_string(char_tokens.size()) + ";\n\n";
  out += "const char kSegmenterBigramTokens[] =\n";
  AppendVocabularyLiteral(bigram_tokens, &out);
  out += ";\nconst size_t kSegmenterBigramTokensSize = " +
         std::to_string(bigram_tokens.size()) + ";\n";
  return out;
}

}  // namespace segmenter_model
