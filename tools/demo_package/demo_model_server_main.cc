// demo_model_server PACKAGE_DIR [SECONDS]: serves the model packages of
// PACKAGE_DIR on 127.0.0.1 as the model server does, at the download path of
// each package named in the profiles of PACKAGE_DIR/resources. Prints its
// base URL on the first line of standard output, then serves until it is
// sent SIGTERM or SIGINT, or SECONDS (default 3600) have passed.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/loader/zrv_translate_model_info_retriever.h"
#include "tools/model_package/loopback_model_server.h"
#include "tools/model_package/model_profile_writer.h"

namespace {

bool ReadFile(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PACKAGE_DIR [SECONDS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int seconds = argc == 3 ? std::atoi(argv[2]) : 3600;
  std::string profiles_text;
  const std::filesystem::path profiles = dir / "resources" /
                                         tools::ModelProfileWriter::kResourceBundleName /
                                         tools::ModelProfileWriter::kProfilesFileName;
  if (!ReadFile(profiles, &profiles_text)) {
    std::fprintf(stderr, "demo_model_server: cannot read %s\n", profiles.c_str());
    return 1;
  }
  const nlohmann::json document = nlohmann::json::parse(profiles_text, nullptr, false);
  if (!document.is_object() || !document.contains("PKG_HIGH") || !document["PKG_HIGH"].is_object()) {
    std::fprintf(stderr, "demo_model_server: %s holds no package profiles\n", profiles.c_str());
    return 1;
  }

  // Block the stop signals before the server's threads start, so that only
  // sigtimedwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tools::LoopbackModelServer server;
  for (const auto& [model, profile] : document["PKG_HIGH"].items()) {
    std::string zip;
    if (!ReadFile(dir / (model + ".zip"), &zip) || !profile.contains("RV")) {
      std::fprintf(stderr, "demo_model_server: no package %s.zip with a revision\n", model.c_str());
      return 1;
    }
    server.ServeFile("/modeldl/translate/offline/" +
                         std::string(ZRVTranslateModelInfoRetriever::kFormatVersion) + "/high/r" +
                         profile["RV"].dump() + "/" + model + ".zip",
                     zip);
  }
  std::printf("%s\n", server.BaseURL().c_str());
  std::fflush(stdout);

  timespec limit{seconds, 0};
  sigtimedwait(&stop, nullptr, &limit);
  return 0;
}
