// Writes seed rule files for the rapid-response fuzz target into the
// directory named by the first argument.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  translit::api::TransliterateRapidResponseRules rules;
  auto* rule = rules.add_rule();
  rule->set_source("\xE0\xA6\x98\xE0\xA6\xB0");
  rule->set_target("ghor");
  rules.add_rule()->set_target("(empty piece)");
  const std::string bytes = rules.SerializeAsString();
  std::ofstream out(std::filesystem::path(argv[1]) / "rules.pb.bin",
                    std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) return 1;
  return 0;
}
