// demo_package_builder DATA_DIR OUT_DIR [NEURAL_MODEL_DIR]: builds the
// English-Spanish demo model package from the data demo_data.py extracted
// and, when given, the trained neural model (see demo_package_builder.h).
#include <cstdio>
#include <string>

#include "tools/demo_package/demo_package_builder.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s DATA_DIR OUT_DIR [NEURAL_MODEL_DIR]\n", argv[0]);
    return 2;
  }
  const absl::Status status =
      tools::demo_package::BuildDemoPackage(argv[1], argv[2], argc == 4 ? argv[3] : "");
  if (!status.ok()) {
    std::fprintf(stderr, "demo_package_builder: %s\n", std::string(status.message()).c_str());
    return 1;
  }
  return 0;
}
