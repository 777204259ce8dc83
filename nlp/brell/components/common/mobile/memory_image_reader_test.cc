/*
 * Builds images with MemoryImageWriter or by hand and checks what the readers and the in-memory
 * models make of them. The first tests fix the byte layout and the alignment; the next feed in
 * damaged images and bad keys, capture stderr and look for the logged reasons. The last group
 * wraps a TaskSpec and its files into an image, registers it through ScopedInMemoryModel and
 * fetches inputs with GetBytesForInput. Images must outlive the stores and models built on them,
 * so each is declared first.
 */
#include "nlp/brell/components/common/mobile/memory_image_reader.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/brell/components/common/mobile/in_memory_model_data.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "tools/memory_image/memory_image_writer.h"

namespace nlp_brell {
namespace mobile {
namespace {

using ::testing::HasSubstr;
using tools::memory_image::MemoryImageOptions;
using tools::memory_image::MemoryImageWriter;

std::string Hex(absl::string_view bytes) {
  std::string out;
  // Iterating as unsigned char keeps bytes from 0x80 up positive; a negative value would index
  // outside kDigits.
  for (unsigned char c : bytes) {
    static const char kDigits[] = "0123456789abcdef";
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Keeps an image at an 8-aligned address.
absl::string_view Aligned(const std::string& image,
                          std::shared_ptr<const ModelBuffer>* keep) {
  *keep = ModelBuffer::Copy(image);
  // The view points into the buffer held by *keep, so it is good only as long as the caller holds
  // that pointer.
  return (*keep)->bytes();
}

TEST(MemoryImageTest, WorkedExampleHasTheDocumentedBytes) {
  MemoryImageWriter writer;
  writer.AddBlobEntry("k", "abcde");
  const std::string image = writer.Write();
  // The parts add up as 25 signature + 4 length + 10 header + 4 length + 9 main message + 12
  // padding + 5 blob bytes = 69.
  ASSERT_EQ(image.size(), 69u);
  EXPECT_EQ(image.substr(0, 25), "Memory image $5%1#o3-1x32");
  EXPECT_EQ(Hex(image.substr(25, 14)), "0a 00 00 00 08 01 10 01 18 10 22 02 08 05");
  EXPECT_EQ(Hex(image.substr(39, 13)), "09 00 00 00 0a 07 0a 01 6b 12 02 10 00");
  // The main message ends at 25 + 14 + 13 = 52, and the next multiple of 16 is 64, which leaves 12
  // zero bytes.
  EXPECT_EQ(image.substr(52, 12), std::string(12, '\0'));
  EXPECT_EQ(image.substr(64), "abcde");

  std::shared_ptr<const ModelBuffer> keep;
  const absl::string_view bytes = Aligned(image, &keep);
  memory_image::DataStore store(bytes);
  ASSERT_TRUE(store.is_valid());
  const DataBlobView blob = store.GetData("k");
  // Comparing addresses, not just contents, proves that the blob is served from the image itself
  // and not from a copy.
  EXPECT_EQ(blob.data(), bytes.data() + 64);
  EXPECT_EQ(blob.view(), "abcde");
}

TEST(MemoryImageTest, BlobsAreAlignedFromTheStartOfTheImage) {
  // Header "18 10 22 00" and an empty main message end at offset 37.
  MemoryImageOptions options;
  // Leaving these two fields out shortens the header to 4 bytes. The image is still accepted
  // below, so a missing byte-order field has to read as this machine's order.
  options.version.reset();
  options.is_little_endian.reset();
  MemoryImageWriter empty_blob;
  empty_blob.AddBlob("");
  const std::string image = empty_blob.Write(options);
  EXPECT_EQ(Hex(image.substr(29, 4)), "18 10 22 00");
  // 37 leaves 5 over a multiple of 16, so 11 padding bytes lead to 48, and the empty blob adds
  // nothing.
  ASSERT_EQ(image.size(), 48u);
  GeneralMemoryImageReader reader(image.data(), image.size());
  ASSERT_TRUE(reader.success_reading());
  EXPECT_EQ(reader.data_blob_view(0).data() - image.data(), 48);
  EXPECT_EQ(reader.data_blob_view(0).size(), 0u);
  // An empty blob sits at the very end of the image with a non-null pointer, which tells it apart
  // from the null view that means no data.
  EXPECT_FALSE(reader.data_blob_view(0).is_null());

  // Without field 3 the alignment is 8: "22 02 08 03" ends at 37 again.
  options.alignment.reset();
  MemoryImageWriter xyz;
  xyz.AddBlob("xyz");
  const std::string eight = xyz.Write(options);
  GeneralMemoryImageReader reader8(eight.data(), eight.size());
  ASSERT_TRUE(reader8.success_reading());
  EXPECT_EQ(reader8.header().alignment(), 8);
  // With alignment 8, 37 again leaves 5 over, so 3 padding bytes put the blob at 40.
  EXPECT_EQ(reader8.data_blob_view(0).data() - eight.data(), 40);
  EXPECT_EQ(reader8.data_blob_view(0).view(), "xyz");

  // Bytes after the last blob are ignored.
  const std::string longer = eight + "trailing";
  GeneralMemoryImageReader reader_longer(longer.data(), longer.size());
  EXPECT_TRUE(reader_longer.success_reading());
  EXPECT_EQ(reader_longer.data_blob_view(0).view(), "xyz");
}

// One damaged image and the log texts it must cause. The image is a function, so it is built only
// when its case runs, and the messages are searched for as substrings without regard to their
// order.
struct Refusal {
  const char* name;
  std::function<std::string()> image;
  std::vector<std::string> messages;
};

std::string WithSignature(const std::string& rest) {
  // Zero bytes in `rest` survive only when the caller builds the string with an explicit length; a
  // plain literal ends at its first zero.
  return std::string(MemoryImageConstants::kSignature, 25) + rest;
}

std::string Length(uint32_t n) {
  std::string out(4, '\0');
  // Copying the raw integer gives the machine's own byte order, which is how
  // LowLevelMemReader::ReadString reads a length.
  std::memcpy(&out[0], &n, 4);
  return out;
}

TEST(MemoryImageTest, EveryRefusalLeavesTheStoreInvalid) {
  MemoryImageWriter one_blob;
  one_blob.AddBlobEntry("k", "abcde");
  const std::vector<Refusal> kCases = {
      {"24 bytes", [&] { return one_blob.Write().substr(0, 24); },
       {"Not enough bytes to check signature"}},
      {"signature differs in one byte",
       [&] {
         MemoryImageOptions options;
         // Only the last character differs, so a comparison that stopped short of all 25 bytes
         // would let this image through.
         options.signature = "Memory image $5%1#o3-1x33";
         return one_blob.Write(options);
       },
       {"Different signature: actual \"Memory image $5%1#o3-1x33\" != "
        "expected \"Memory image $5%1#o3-1x32\""}},
      {"no header length", [] { return WithSignature("\x0a\x00"); },
       {"Unable to read string size", "Unable to read header_proto_str"}},
      {"header shorter than its length",
       [] { return WithSignature(Length(10) + "\x08\x01"); },
       {"Not enough bytes: 2 available < 10 required ",
        "Unable to read header_proto_str"}},
      {"header does not parse",
       [] { return WithSignature(Length(2) + "\x0a\xff"); },
       {"Unable to parse MemoryImageHeader"}},
      {"big-endian image",
       [&] {
         MemoryImageOptions options;
         // This flag is wrong only on a little-endian machine, and the expected message assumes
         // one. Reaching that message also requires the header's length word to have been read
         // correctly.
         options.is_little_endian = false;
         return one_blob.Write(options);
       },
       {"Memory image is big endian. Local system is different and we don't "
        "currently support conversion between the two."}},
      {"no main message",
       [] { return WithSignature(Length(2) + std::string("\x18\x10", 2)); },
       {"Unable to read trimmed proto binary serialization"}},
      {"padding cut off", [&] { return one_blob.Write().substr(0, 60); },
       {"Unable to align for blob #0"}},
      {"blob cut off", [&] { return one_blob.Write().substr(0, 68); },
       {"Not enough bytes for blob #0"}},
      {"blob size runs past the end",
       [&] {
         MemoryImageWriter two;
         two.AddBlobEntry("a", "12345678");
         two.AddBlobEntry("b", "abc");
         MemoryImageOptions options;
         // The second blob then claims 4 bytes while only its 3 remain at the end of the image,
         // the smallest overrun there can be.
         options.blob_size_delta[1] = 1;
         return two.Write(options);
       },
       {"Not enough bytes for blob #1"}},
      {"blob size of 2^64 - 1",
       [&] {
         MemoryImageOptions options;
         // 5 - 6 is -1, which is 2^64 - 1 when taken as an unsigned size.
         options.blob_size_delta[0] = -6;
         return one_blob.Write(options);
       },
       {"Not enough bytes for blob #0"}},
      {"alignment 0",
       [&] {
         MemoryImageOptions options;
         // Zero must be refused before the remainder is computed, since a modulo by zero is
         // undefined.
         options.alignment = 0;
         options.padding_alignment = 16;
         return one_blob.Write(options);
       },
       {"Unable to align for blob #0"}},
      {"negative alignment",
       [&] {
         MemoryImageOptions options;
         // Cast to unsigned without the sign test, -16 would become 2^64 - 16; the remainder would
         // then be the offset itself, and the padding would be enormous.
         options.alignment = -16;
         options.padding_alignment = 16;
         return one_blob.Write(options);
       },
       {"Unable to align for blob #0"}},
      {"main message does not parse",
       [] {
         // The empty header parses and lists no blobs, so GeneralMemoryImageReader succeeds. The
         // failure comes one step later, when MemoryImageReader parses the three bytes as the main
         // message and takes the success back.
         return WithSignature(Length(0) + Length(3) + std::string("\x0a\x07\x0a", 3));
       },
       {"Unable to parse the trimmed proto"}},
  };
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string image = c.image();
    // Capturing starts before the store is built because both its constructor and GetData log.
    // Googletest allows one stderr capture at a time, so each has to be collected before the next
    // begins.
    testing::internal::CaptureStderr();
    memory_image::DataStore store(image);
    const DataBlobView blob = store.GetData("k");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store.is_valid());
    EXPECT_TRUE(blob.is_null());
    for (const std::string& message : c.messages) {
      EXPECT_THAT(log, HasSubstr(message));
    }
    EXPECT_THAT(log, HasSubstr("Unable to successfully initialize DataStore."));
    EXPECT_THAT(log, HasSubstr("DataStore::GetData(k) called on invalid "
                               "DataStore; will return empty data chunk"));
  }
}

TEST(MemoryImageTest, LookupsThatGiveNoData) {
  MemoryImageWriter writer;
  writer.AddBlobEntry("k", "abcde");
  writer.AddInlineEntry("inline", "bytes");
  // The image holds a single blob, so the only index in range is 0; 5 and -1 test both sides.
  writer.AddBlobIndexEntry("far", 5);
  writer.AddBlobIndexEntry("negative", -1);
  const std::string image = writer.Write();
  memory_image::DataStore store(image);
  // Bad indexes do not make the image invalid: they are found only when their key is looked up.
  ASSERT_TRUE(store.is_valid());
  const struct {
    const char* key;
    const char* message;
  } kCases[] = {
      {"missing", "Unknown key: missing; will return empty data chunk"},
      {"inline",
       "DataStoreEntryBytes with no blob_index; will return empty data chunk."},
      {"far",
       "Blob index 5 outside range [0, 1); will return empty data chunk"},
      {"negative",
       "Blob index -1 outside range [0, 1); will return empty data chunk"},
  };
  for (const auto& c : kCases) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.GetData(c.key).is_null()) << c.key;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
  }
  // The failed lookups before this have left the store usable.
  EXPECT_EQ(store.GetData("k").view(), "abcde");
}

TEST(MemoryImageTest, NullOrEmptyImagesAreInvalid) {
  // The claimed 100 bytes are dropped to 0 for a null start, so the signature check fails without
  // touching the pointer.
  GeneralMemoryImageReader null_reader(nullptr, 100);
  EXPECT_FALSE(null_reader.success_reading());
  memory_image::DataStore empty{absl::string_view()};
  EXPECT_FALSE(empty.is_valid());
}

TEST(LowLevelMemReaderTest, ReadsAdvanceOnlyOnSuccess) {
  // The explicit length 4 keeps the zero bytes of the length word, giving 10 bytes in all: the
  // word, "abc" as its text, and "def" left over.
  const std::string bytes = std::string("\x03\x00\x00\x00", 4) + "abcdef";
  LowLevelMemReader reader(bytes.data(), bytes.size());
  std::string text;
  ASSERT_TRUE(reader.ReadString(&text));
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(reader.num_consumed_bytes(), 7u);
  char buffer[4];
  testing::internal::CaptureStderr();
  // Three bytes remain, so this read fails without moving; the read of 3 below still finds "def".
  EXPECT_FALSE(reader.Read(buffer, 4));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Not enough bytes: available 3 < required 4"));
  EXPECT_EQ(reader.num_available_bytes(), 3u);
  EXPECT_TRUE(reader.Read(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "def");
  EXPECT_EQ(reader.num_consumed_bytes(), 10u);
}

// ------------------------------------------------------- in-memory models

std::string ModelImage(const TaskSpec& spec,
                       const std::vector<std::pair<std::string, std::string>>&
                           entries = {}) {
  // The spec goes under the reserved entry name and each file under its own path, which is the
  // name an input's file path is looked up by.
  MemoryImageWriter writer;
  writer.AddBlobEntry(InMemoryModelData::kTaskSpecDataStoreEntryName,
                      spec.SerializeAsString());
  for (const auto& [key, bytes] : entries) writer.AddBlobEntry(key, bytes);
  return writer.Write();
}

TaskSpec SpecWithInput(const std::string& input, const std::string& path) {
  TaskSpec spec;
  TaskInput* task_input = spec.add_input();
  task_input->set_name(input);
  task_input->add_part()->set_file_path(path);
  auto* parameter = spec.add_parameter();
  parameter->set_name("hashed_word_dimension");
  // Parameters are stored as text; a test below reads this one back as the integer 1000.
  parameter->set_value("1000");
  return spec;
}

TEST(InMemoryModelTest, RegisteredModelsServeTheirInputs) {
  // Declared before the model so that it is destroyed after it: the model serves views into these
  // bytes.
  const std::string image =
      ModelImage(SpecWithInput("network", "net-file"), {{"net-file", "NET"}});
  ScopedInMemoryModel model("model-test", image);
  EXPECT_EQ(model.model_key(), "model-test");
  EXPECT_EQ(model.Get("hashed_word_dimension", 0), 1000);
  // The lookup goes from the input name "network" to the path "net-file" in the spec, and from
  // there to the store entry of that name.
  const DataBlobView network = GetBytesForInput(&model, "network");
  EXPECT_EQ(network.view(), "NET");
  // The two bounds show that all three bytes lie inside the caller's image, hence no copy was
  // made.
  EXPECT_GE(network.data(), image.data());
  EXPECT_LE(network.data() + 3, image.data() + image.size());

  testing::internal::CaptureStderr();
  EXPECT_TRUE(GetBytesForInput(&model, "pos-network").is_null());
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("No file name for TaskInput pos-network"));
}

TEST(InMemoryModelTest, KeysOfOneNameAreMadeUnique) {
  const std::string image = ModelImage(TaskSpec());
  auto first = std::make_unique<ScopedInMemoryModel>("same", image);
  auto second = std::make_unique<ScopedInMemoryModel>("same", image);
  auto third = std::make_unique<ScopedInMemoryModel>("same", image);
  EXPECT_EQ(first->model_key(), "same");
  EXPECT_EQ(second->model_key(), "same_1");
  EXPECT_EQ(third->model_key(), "same_2");
  // "same" and "same_2" stay taken, so the next model must reuse the freed suffix 1 and not go on
  // to 3.
  second.reset();
  ScopedInMemoryModel fourth("same", image);
  EXPECT_EQ(fourth.model_key(), "same_1");

  // After name_99 nothing is free.
  std::vector<std::unique_ptr<ScopedInMemoryModel>> many;
  testing::internal::CaptureStderr();
  // These hundred models take "full" and then "full_1" to "full_99"; keeping them in the vector
  // keeps the names occupied.
  for (int i = 0; i < 100; ++i) {
    many.push_back(std::make_unique<ScopedInMemoryModel>("full", image));
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(many.back()->model_key(), "full_99");
  testing::internal::CaptureStderr();
  // Construction itself does not fail when no name is left; an empty model_key() is how a caller
  // can tell.
  ScopedInMemoryModel refused("full", image);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Unable to register full"));
  EXPECT_EQ(refused.model_key(), "");
}

TEST(InMemoryModelTest, ModelsWithoutAReadableSpecAreNotRegistered) {
  TaskSpec two_parts = SpecWithInput("network", "a");
  // Gives the one input a second file path, so the spec parses but cannot be turned into a
  // TaskContext.
  two_parts.mutable_input(0)->add_part()->set_file_path("b");
  MemoryImageWriter inline_spec;
  // The entry exists under the right name but carries its bytes inline, so GetData finds no blob
  // index and returns the null view.
  inline_spec.AddInlineEntry(InMemoryModelData::kTaskSpecDataStoreEntryName,
                             TaskSpec().SerializeAsString());
  MemoryImageWriter garbage_spec;
  garbage_spec.AddBlobEntry(InMemoryModelData::kTaskSpecDataStoreEntryName,
                            "\xff\xff");
  MemoryImageWriter no_spec;
  // A readable image with a valid entry is still no model while the spec entry is absent.
  no_spec.AddBlobEntry("network", "x");
  const struct {
    const char* name;
    std::string image;
    std::vector<std::string> messages;
  } kCases[] = {
      {"no spec entry", no_spec.Write(),
       {"Can't find data blob for TaskSpec, i.e., entry TASK-SPEC-#@",
        "Unable to get TaskSpec"}},
      {"inline spec", inline_spec.Write(),
       {"DataStoreEntryBytes with no blob_index", "Unable to get TaskSpec"}},
      {"spec does not parse", garbage_spec.Write(),
       {"Error parsing TaskSpec", "Unable to get TaskSpec"}},
      {"input of two parts", ModelImage(two_parts),
       {"Unable to fill TaskContext from spec"}},
      {"not an image", "Memory image", {"Unable to get TaskSpec"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    ScopedInMemoryModel model("broken", c.image);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const std::string& message : c.messages) {
      EXPECT_THAT(log, HasSubstr(message));
    }
    EXPECT_EQ(model.model_key(), "");
    testing::internal::CaptureStderr();
    // An unregistered model can still be queried and answers with the null view; the errors this
    // logs are captured and dropped.
    EXPECT_TRUE(GetBytesForInput(&model, "network").is_null());
    testing::internal::GetCapturedStderr();
  }
}

TEST(InMemoryModelTest, GetBytesForInputNeedsAPathAKeyAndARegisteredModel) {
  const struct {
    const char* name;
    // Each case fills in the context one step further: first a path without a model key, then a
    // path and a key that no model registered.
    std::function<void(TaskContext*)> fill;
    const char* message;
  } kCases[] = {
      {"no model key",
       [](TaskContext* c) { c->SetInputPath("network", "net"); },
       "No model key among TaskContext parameters"},
      {"key not registered",
       [](TaskContext* c) {
         c->SetInputPath("network", "net");
         c->SetParameter(ScopedInMemoryModel::ModelKeyParameterName(),
                         "never-registered");
       },
       "No model registered under key never-registered; most likely, this "
       "is an internal error"},
  };
  for (const auto& c : kCases) {
    TaskContext context;
    c.fill(&context);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(GetBytesForInput(&context, "network").is_null()) << c.name;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
  }
  // The registration is gone once its ScopedInMemoryModel is.
  TaskContext copy;
  {
    // The image lives only inside this block, so after it both the bytes and the registration are
    // gone.
    const std::string image =
        ModelImage(SpecWithInput("network", "n"), {{"n", "bytes"}});
    ScopedInMemoryModel model("gone", image);
    // The assignment takes over only the TaskContext part, including the model key among its
    // parameters. That is enough to find the model while it is registered, but the copy does not
    // keep it registered.
    copy = model;
    EXPECT_EQ(GetBytesForInput(&copy, "network").view(), "bytes");
  }
  testing::internal::CaptureStderr();
  // The copy still holds the path and the key, so the lookup gets as far as the registry and must
  // stop there without reaching the freed image.
  EXPECT_TRUE(GetBytesForInput(&copy, "network").is_null());
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("No model registered under key gone"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_brell
