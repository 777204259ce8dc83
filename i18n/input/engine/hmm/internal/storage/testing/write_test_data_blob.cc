// Writes the data of a built-in blob for the data manager's tests: a
// TestDataModel holding the second argument, behind a type-name header, into
// the file named by the first.
#include <cstdio>
#include <fstream>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/testing/test_data_model.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output file> <payload>\n", argv[0]);
    return 2;
  }
  namespace models = i18n_input::engine::hmm::testing_models;
  const std::string data = models::WithTypeNameHeader(
      models::TestDataModel::kClassName, models::TestDataModelImage(argv[2]));
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return out.good() ? 0 : 1;
}
