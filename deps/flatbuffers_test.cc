// FlatBuffers from the dependency prefix: the library and flatc are 23.5.26,
// the version TensorFlow Lite's schema header requires.
#include <cstdint>
#include <string>
#include <vector>

#include "deps/lexicon_generated.h"
#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"

namespace {

// Builds a small lexicon buffer in memory and checks it from two sides: the intact bytes must
// verify and read back with the expected values, while shortened or overwritten bytes must be
// refused. Both tests start from the same helper. Verification comes before reading because the
// generated accessors follow offsets without bounds checks. The assertion here stops compilation
// when the headers found are of another release.
static_assert(FLATBUFFERS_VERSION_MAJOR == 23 && FLATBUFFERS_VERSION_MINOR == 5 &&
                  FLATBUFFERS_VERSION_REVISION == 26,
              "FlatBuffers 23.5.26 expected");

std::vector<uint8_t> BuildLexicon() {
  flatbuffers::FlatBufferBuilder fbb;
  // The entries are finished before the lexicon table is started, since a FlatBufferBuilder cannot
  // build one table inside another.
  std::vector<flatbuffers::Offset<deps_smoke::Entry>> entries = {
      deps_smoke::CreateEntryDirect(fbb, "alpha", 3),
      deps_smoke::CreateEntryDirect(fbb, "beta"),
  };
  deps_smoke::FinishLexiconBuffer(fbb, deps_smoke::CreateLexiconDirect(fbb, &entries));
  // Copies the bytes out, because the builder frees its buffer on return.
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

TEST(FlatBuffersTest, GeneratedCodeBuildsVerifiesAndReads) {
  const std::vector<uint8_t> bytes = BuildLexicon();
  flatbuffers::Verifier verifier(bytes.data(), bytes.size());
  ASSERT_TRUE(deps_smoke::VerifyLexiconBuffer(verifier));
  ASSERT_TRUE(deps_smoke::LexiconBufferHasIdentifier(bytes.data()));
  const deps_smoke::Lexicon* lexicon = deps_smoke::GetLexicon(bytes.data());
  ASSERT_EQ(lexicon->entries()->size(), 2u);
  EXPECT_EQ(lexicon->entries()->Get(0)->key()->str(), "alpha");
  EXPECT_EQ(lexicon->entries()->Get(0)->weight(), 3);
  EXPECT_EQ(lexicon->entries()->Get(1)->weight(), 1);  // the schema default
}

TEST(FlatBuffersTest, VerifierRejectsTruncatedAndCorruptedBuffers) {
  std::vector<uint8_t> bytes = BuildLexicon();
  // Four bytes have room for the root offset but not for the file identifier after it.
  for (size_t size : {size_t{0}, size_t{4}, bytes.size() / 2}) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
    flatbuffers::Verifier verifier(cut.data(), cut.size());
    EXPECT_FALSE(deps_smoke::VerifyLexiconBuffer(verifier)) << size;
  }
  bytes[0] = 0xff;  // root offset far past the end
  bytes[1] = 0xff;
  flatbuffers::Verifier verifier(bytes.data(), bytes.size());
  EXPECT_FALSE(deps_smoke::VerifyLexiconBuffer(verifier));
}

}  // namespace
