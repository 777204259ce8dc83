/*
 * Turns the argument list into an LmImageOptions and two paths, then reads the whole input, parses
 * it and builds the image in memory before it touches the output. ParseOption checks syntax and,
 * for some options, the value. Other limits are left to WriteLmImage, so "--nbits=0" passes here
 * and ends with status 1, while "--padding=4" ends with 2. Messages go to `err`, and the one-line
 * summary goes to `out` once the rename has succeeded.
 */
#include "tools/lm_image/lm_image_command.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "tools/lm_image/lm_image_writer.h"

namespace tools {
namespace lm_image {

namespace {

constexpr char kUsage[] =
    "usage: lm_image_writer [--padding=1|8] [--nbits=N] [--max-cost=X] "
    "[--table=bloomier|fast-bloomier|one-hash|high-bits|unary|test] [--error-bits=N] "
    "[--tables-per-set=N] [--forward] [--implicit-values] [--shared-value-table] "
    "[--fingerprint-bits=N] [--no-map-digits] [--seed=N] INPUT.arpa OUTPUT\n";

bool ParseTableKind(absl::string_view name, TableKind* kind) {
  // The transparent std::less<> lets find() take a string_view without building a std::string.
  static const std::map<std::string, TableKind, std::less<>> kKinds = {
      {"bloomier", TableKind::kBloomier},
      {"fast-bloomier", TableKind::kFastBloomier},
      {"one-hash", TableKind::kFastOneHashBloomier},
      {"high-bits", TableKind::kFastOneHashHighBitsBloomier},
      {"unary", TableKind::kUnaryBloom},
      {"test", TableKind::kTestTable},
  };
  const auto it = kKinds.find(name);
  // On an unknown name `*kind` keeps its old value.
  if (it == kKinds.end()) return false;
  *kind = it->second;
  return true;
}

// Reads "--name=value" options into `options`; false on an unknown option
// or an unreadable value.
bool ParseOption(absl::string_view arg, LmImageOptions* options) {
  // Without '=' the position is npos, and substr(0, npos) makes the whole argument the name.
  const size_t eq = arg.find('=');
  const absl::string_view name = arg.substr(0, eq);
  const absl::string_view value = eq == absl::string_view::npos ? "" : arg.substr(eq + 1);
  // Kept apart from an empty value: "--forward=" has a value, so it misses the flags below and is
  // refused, as is "--nbits" with no '='.
  const bool has_value = eq != absl::string_view::npos;
  if (!has_value) {
    if (name == "--forward") {
      options->direction = nlp::StructuredParams::Forward;
    } else if (name == "--implicit-values") {
      options->implicit_values = true;
    } else if (name == "--shared-value-table") {
      options->shared_value_table = true;
    } else if (name == "--no-map-digits") {
      options->map_digits = false;
    } else {
      return false;
    }
    return true;
  }
  if (name == "--padding") {
    // SimpleAtoi fails on empty text and on trailing characters, so "--padding=" and
    // "--padding=8x" are both refused.
    return absl::SimpleAtoi(value, &options->padding_factor) &&
           (options->padding_factor == 1 || options->padding_factor == 8);
  }
  if (name == "--nbits") return absl::SimpleAtoi(value, &options->nbits);
  if (name == "--max-cost") return absl::SimpleAtof(value, &options->max_cost);
  if (name == "--table") return ParseTableKind(value, &options->table.kind);
  if (name == "--error-bits") return absl::SimpleAtoi(value, &options->table.error_bits);
  if (name == "--tables-per-set") return absl::SimpleAtoi(value, &options->tables_per_set);
  if (name == "--fingerprint-bits") return absl::SimpleAtoi(value, &options->fingerprint_bits);
  if (name == "--seed") return absl::SimpleAtoi(value, &options->random_seed);
  return false;
}

}  // namespace

int RunLmImageCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  LmImageOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const absl::string_view arg = argv[i];
    // Options may stand before, between or after the paths, and a repeated one overrides the
    // earlier value. An argument with a single dash counts as a path.
    if (absl::StartsWith(arg, "--")) {
      if (!ParseOption(arg, &options)) {
        err << "lm_image_writer: bad option " << arg << "\n" << kUsage;
        return 2;
      }
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) {
    err << kUsage;
    return 2;
  }

  std::ifstream in(paths[0], std::ios::binary);
  if (!in) {
    err << "lm_image_writer: cannot read " << paths[0] << "\n";
    return 1;
  }
  std::stringstream text;
  // An empty file leaves `text` empty, which ParseArpa then reports as lacking its markers.
  text << in.rdbuf();
  absl::StatusOr<std::vector<Ngram>> ngrams = ParseArpa(text.str());
  if (!ngrams.ok()) {
    err << "lm_image_writer: " << paths[0] << ": " << ngrams.status().message() << "\n";
    return 1;
  }
  LmImageStats stats;
  absl::StatusOr<std::string> image = WriteLmImage(*ngrams, options, &stats);
  if (!image.ok()) {
    err << "lm_image_writer: " << image.status().message() << "\n";
    return 1;
  }

  // The process id keeps simultaneous runs for one output apart. Staying in the output's directory
  // keeps the rename within one file system.
  const std::string temp = absl::StrCat(paths[1], ".tmp.", getpid());
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(image->data(), static_cast<std::streamsize>(image->size()));
    // Closing flushes the buffer, so the test below also catches late write errors such as a full
    // disk. A failed open ends up there too, because the stream stays in its failed state.
    file.close();
    if (!file) {
      std::remove(temp.c_str());
      err << "lm_image_writer: cannot write " << paths[1] << "\n";
      return 1;
    }
  }
  // On POSIX systems this replaces an existing output in one step, so readers see either the old
  // image or the complete new one.
  if (std::rename(temp.c_str(), paths[1].c_str()) != 0) {
    std::remove(temp.c_str());
    err << "lm_image_writer: cannot write " << paths[1] << "\n";
    return 1;
  }

  // The total includes added affixes, so it can exceed the number of n-grams in the input.
  uint64_t stored = 0;
  for (uint64_t count : stats.stored_per_order) stored += count;
  out << "wrote " << paths[1] << ": " << stats.image_bytes << " bytes, " << stored
      << " n-grams (";
  for (size_t k = 0; k < stats.stored_per_order.size(); ++k) {
    out << (k == 0 ? "" : ", ") << (k + 1) << "-grams " << stats.stored_per_order[k];
  }
  out << "), " << stats.added_affixes << " added affixes, " << stats.merged_by_id
      << " merged by word id\n";
  return 0;
}

}  // namespace lm_image
}  // namespace tools
