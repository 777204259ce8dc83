// Writes seed spec lists for the spec-list fuzz target into the directory
// named by the first argument.
#include <cstdio>
#include <fstream>
#include <string>

// Exits with 2 on wrong usage and 1 when a write fails. The directory must already exist, because
// opening a file stream does not create one.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  // The data item's count must equal the length of the text after it, here eight characters, or
  // :x=1 would no longer be read as a separate option.
  const std::string seeds[] = {
      "PreprocAddPeriod/add_period30:max_sent_len=30:use_wpm_tokens=true:"
      "mode=annotate,PreprocUniversalPreprocessing/upp:use_offline_settings="
      "true",
      "PreprocSentencePieceModel/spm:mode=annotate:serialized_model="
      "#BINDATA#8:MZXW6===:x=1",
      "T/s:iteration=1:is_sequential:itinerary=\"x:s:y\":client_name=c,"
      "C/c:service_name2=\"a|b\"",
      "A/a:x=\"1,2\",B/b:k=--x\"y\":m=\"\"hi\"\"",
  };
  int n = 0;
  for (const std::string& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++),
                      std::ios::binary);
    out << seed;
    if (!out) return 1;
  }
  return 0;
}
