// Writes seed images for the memory-image fuzz target into the directory
// named by the first argument: a model image with task settings and
// inputs, the documented one-entry example, and broken images.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "nlp/brell/components/common/mobile/task_spec.pb.h"
#include "tools/memory_image/memory_image_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  using tools::memory_image::MemoryImageOptions;
  using tools::memory_image::MemoryImageWriter;

  nlp_brell::mobile::TaskSpec spec;
  // An input's path is its name plus "-file", so "network" leads to "network-file". The blob
  // entries added below must use these same keys, or a lookup by input name finds no bytes.
  for (const char* name : {"network", "tag-map"}) {
    auto* input = spec.add_input();
    input->set_name(name);
    input->add_part()->set_file_path(std::string(name) + "-file");
  }
  auto* parameter = spec.add_parameter();
  parameter->set_name("hashed_word_dimension");
  parameter->set_value("100");
  MemoryImageWriter model;
  // InMemoryModelData looks up the task settings under exactly this key; without the entry,
  // ScopedInMemoryModel gives up before registering the image.
  model.AddBlobEntry("TASK-SPEC-#@", spec.SerializeAsString())
      .AddBlobEntry("network-file", std::string(40, '\x01'))
      .AddBlobEntry("tag-map-file", "2\nNN 5\nVB 3\n")
      .AddInlineEntry("inline", "x");

  MemoryImageWriter example;
  example.AddBlobEntry("k", "abcde");

  MemoryImageOptions big_endian;
  big_endian.is_little_endian = false;
  MemoryImageOptions no_alignment;
  // Leaves the option empty instead of setting a number, so this image is written with no
  // alignment requested.
  no_alignment.alignment.reset();
  MemoryImageOptions past_end;
  past_end.blob_size_delta[1] = 1000;

  // Each writer is used several times with different options, so the variants share their entries
  // and differ only through what the options change.
  const std::vector<std::pair<const char*, std::string>> seeds = {
      {"model.img", model.Write()},
      {"example.img", example.Write()},
      {"big_endian.img", example.Write(big_endian)},
      {"alignment8.img", model.Write(no_alignment)},
      {"past_end.img", model.Write(past_end)},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
    if (!out) return 1;
  }
  return 0;
}
