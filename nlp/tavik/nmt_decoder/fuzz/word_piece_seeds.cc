// Writes seed inputs for the WordPiece fuzz target into the directory named
// by the first argument: the sample model, a model learnt from words, one
// with unit delimiters and exceptions, each alone and followed by
// "NEXTTEXT" and words to encode.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/nmt_model/word_piece_model_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  tools::WordPieceModelWriter sample;
  *sample.mutable_pb() = tools::SampleWordPieceModel();
  tools::WordPieceModelWriter learnt;
  *learnt.mutable_pb() = tools::LearnWordPieceModel(
      std::vector<std::string>{"the", "then", "there", "these", "thing", "sing", "singer",
                               "\xC3\xBC" "ber", "gr\xC3\xBC\xC3\x9F" "e"},
      24);
  tools::WordPieceModelWriter delimited;
  for (const char* unit : {"ab", "cd", "e"}) delimited.AddUnit(unit);
  delimited.AddMerge(delimited.IdOf("ab"), delimited.IdOf("cd"));
  delimited.SetUnitDelimiters("-_");
  delimited.AddException("x-y");
  delimited.AddExceptionRegex("[0-9]+(\\.[0-9]+)?");
  const std::string words = "NEXTTEXT" "the thing h\xC3\xA9llo N.Y. 2024 ab-cd_e gr\xC3\xBC\xC3\x9F" "e";
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"sample.bin", sample.Serialize()},
      {"sample_words.bin", sample.Serialize() + words},
      {"learnt.bin", learnt.Serialize()},
      {"learnt_words.bin", learnt.Serialize() + words},
      {"delimited_words.bin", delimited.Serialize() + words},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
