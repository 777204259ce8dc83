// Writes seed archives for the extractor's fuzz target into the directory
// named by the first argument: stored and deflated files, directories, a link.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/zip/zip_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  using tools::ZipWriter;
  ZipWriter plain;
  plain.AddDirectory("dict.de_en_25/")
      .AddFile("dict.de_en_25/a.bin", std::string(300, 'a'))
      .AddFile("dict.de_en_25/b.bin", "stored bytes", ZipWriter::Method::kStored);
  ZipWriter link;
  link.AddFile("x", "y").AddSymlink("l", "x");
  ZipWriter empty;
  for (const auto& [name, writer] :
       {std::pair<const char*, const ZipWriter*>{"plain.zip", &plain},
        {"link.zip", &link},
        {"empty.zip", &empty}}) {
    if (!writer->WriteTo(dir / name).ok()) return 1;
  }
  return 0;
}
