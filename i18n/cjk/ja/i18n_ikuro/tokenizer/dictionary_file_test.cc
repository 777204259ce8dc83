/*
 * Tests the container that holds named sections in one dictionary image. A writer lays out the
 * sections, DictionaryFile opens the bytes from memory or from a file, and GetSection returns a
 * pointer and a length by name. The tests fix the byte layout, then check missing names, damaged
 * images and the state left by a failed open.
 */
#include "i18n/cjk/ja/i18n_ikuro/dictionary/file/dictionary_file.h"

#include <string>

#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/codec.h"
#include "tools/ja_tokenizer_data/dictionary_file_writer.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_ikuro {
namespace tokenizer {
namespace {

using dictionary::DictionaryFile;
using tools::ja_tokenizer_data::DictionaryFileWriter;
using tools::lm_image::AlignedImage;

// After four magic bytes, each section is a little-endian length, a NUL-terminated name padded to
// 4 bytes, and data padded likewise; a zero length closes the file. The stored length leaves the
// padding out: abcde is recorded as 5 but takes 8 bytes.
TEST(DictionaryFileTest, SectionsArePaddedToFourBytes) {
  DictionaryFileWriter writer;
  writer.AddSection("key", "abcde");
  writer.AddSection("value", "wxyz");
  writer.AddSection("key", "second");
  const std::string image = writer.Write();
  const std::string expected = std::string("\x6D\xDD\x32\x01", 4) +
                               std::string("\x05\0\0\0key\0abcde\0\0\0", 16) +  // no name padding
                               std::string("\x04\0\0\0value\0\0\0wxyz", 16) +   // 2 name padding
                               std::string("\x06\0\0\0key\0second\0\0", 16) + std::string(4, '\0');
  EXPECT_EQ(image, expected);

  const DictionaryFileCodec codec;
  DictionaryFile file(&codec);
  const AlignedImage aligned(image);
  ASSERT_TRUE(file.OpenFromImage(aligned.view().data(), static_cast<int>(aligned.size())));
  int length = -1;
  const char* data = file.GetSection("key", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, length), "abcde");  // the first of two
  // The first data starts at offset 4 + 4 + 4 = 12, so it is aligned in memory as long as the
  // image itself is.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 4, 0u);
  data = file.GetSection("value", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, length), "wxyz");
  // A marker value, to show that a missing section leaves the caller's length untouched.
  length = -1;
  EXPECT_EQ(file.GetSection("tokens", &length), nullptr);
  EXPECT_EQ(length, -1);
}

TEST(DictionaryFileTest, EmptyFileAndBrokenImages) {
  const DictionaryFileCodec codec;
  DictionaryFile file(&codec);
  // An image without sections is still valid: it opens, and each lookup simply finds nothing.
  const std::string empty = DictionaryFileWriter().Write();
  ASSERT_TRUE(file.OpenFromImage(empty.data(), static_cast<int>(empty.size())));
  int length;
  EXPECT_EQ(file.GetSection("key", &length), nullptr);

  DictionaryFileWriter writer;
  writer.AddSection("key", "abcde");
  const std::string image = writer.Write();
  tools::LogCapture log;
  std::string wrong_magic = image;
  wrong_magic[0] = 'x';
  EXPECT_FALSE(file.OpenFromImage(wrong_magic.data(), static_cast<int>(wrong_magic.size())));
  EXPECT_TRUE(
      log.Contains(google::GLOG_ERROR, "invalid dictionary file magic (recompile dictionary?)"));
  // Every cut of the image fails: no closing length, a cut name or data.
  for (size_t size = 0; size < image.size(); ++size) {
    const std::string cut = image.substr(0, size);
    EXPECT_FALSE(file.OpenFromImage(cut.data(), static_cast<int>(cut.size()))) << size;
    // The same object is reused for each cut, so this also shows that a failed open leaves no
    // section to be found.
    EXPECT_EQ(file.GetSection("key", &length), nullptr);
  }
  std::string huge = image;
  // Together with the next change, the length bytes become 7F 00 00 7F, or 2130706559. That is
  // still positive as an int32, so it has to be rejected by comparing it with the bytes left.
  huge[4] = '\x7F';
  huge[7] = '\x7F';  // a section length past the image
  EXPECT_FALSE(file.OpenFromImage(huge.data(), static_cast<int>(huge.size())));
}

TEST(DictionaryFileTest, OpensFromAFile) {
  tools::TempDir dir("dictionary_file_test");
  DictionaryFileWriter writer;
  writer.AddSection("freq_pos", "1234");
  tools::WriteFile(dir.path() / "dict", writer.Write());
  const DictionaryFileCodec codec;
  DictionaryFile file(&codec);
  ASSERT_TRUE(file.OpenFromFile((dir.path() / "dict").string()));
  int length = 0;
  const char* data = file.GetSection("freq_pos", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, length), "1234");
  EXPECT_FALSE(file.OpenFromFile((dir.path() / "missing").string()));
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_ikuro
