/*
 * Writes array images, loads them through a MemReader and checks entries, alignment, bytes
 * consumed and refusals. The loaded arrays borrow their cells from the AlignedImage, so each test
 * keeps the image alive for as long as it reads the array. Tests that turn on locking run in a
 * child process through EXPECT_EXIT, because the flag, the resource limit and the once-only log
 * message all belong to the whole process.
 */
#include "nlp/approx_map/var_width_array.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "absl/flags/flag.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/lm_image/approx_writer.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using approx_map::MemReader;
using tools::lm_image::AlignedImage;
using tools::lm_image::ApproxWriter;
using tools::lm_image::ArrayImage;
using tools::LogCapture;

// With padding 1 the filler before the cells depends on where the image will lie in memory, so
// base_address_mod8 must equal the offset given to the AlignedImage.
std::string Bytes(const ArrayImage& array, int padding_factor, int base_address_mod8 = 0) {
  ApproxWriter writer(padding_factor, base_address_mod8);
  tools::lm_image::WriteArray(array, &writer);
  return writer.Release();
}

// The reader may go out of scope here, as the array keeps only a pointer into the image. The image
// itself must outlive the result.
std::unique_ptr<ApproxArray> Load(const AlignedImage& image, int padding_factor,
                                  uint64_t* loaded = nullptr) {
  MemReader reader(image.data(), image.size());
  auto array = LoadApproxArray(&reader, padding_factor);
  if (loaded != nullptr) *loaded = reader.GetNumLoadedBytes();
  return array;
}

TEST(VarWidthArrayTest, EntryStraddlingTwoCells) {
  ArrayImage array = ArrayImage::Zeros(1, 42, 3);
  ASSERT_EQ(array.cells.size(), 2u);
  array.cells[0] = uint64_t{1} << 63;
  array.cells[1] = 0b10;
  for (int padding : {1, 8}) {
    AlignedImage image(Bytes(array, padding));
    auto loaded = Load(image, padding);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->borrowed());
    // Entry 21 starts at bit 63: bit 63 of cell 0, then bits 0 and 1 of cell 1.
    EXPECT_EQ(loaded->Get(21), 0b101u);
    // The neighbours show that the mask trims the word. Entry 20 starts at bit 60, so its shifted
    // word still holds the set bit 63 in position 3, just above the three bits kept.
    EXPECT_EQ(loaded->Get(20), 0u);
    EXPECT_EQ(loaded->Get(22), 0u);
  }
}

TEST(VarWidthArrayTest, EntriesOfEveryWidthRoundTrip) {
  for (uint32_t width : {1u, 3u, 7u, 13u, 31u, 56u, 63u, 64u}) {
    // Type 2 refuses widths above 56, so the wider ones use type 1 and the loop exercises both
    // kinds.
    ArrayImage array = ArrayImage::Zeros(width <= 56 ? 2 : 1, 100, width);
    for (uint64_t i = 0; i < 100; ++i) array.Set(i, (i * 0x9E3779B97F4A7C15ULL) >> 3);
    AlignedImage image(Bytes(array, 1));
    auto loaded = Load(image, 1);
    ASSERT_NE(loaded, nullptr) << width;
    for (uint64_t i = 0; i < 100; ++i) {
      // Compared with the image's own Get, since the number passed to Set can have more bits than
      // the entry.
      ASSERT_EQ(loaded->Get(i), array.Get(i)) << "width " << width << " entry " << i;
    }
  }
}

TEST(VarWidthArrayTest, LastEntryEndingAtTheLastCell) {
  // Four 16-bit entries fill one cell exactly.
  ArrayImage array = ArrayImage::Zeros(1, 4, 16);
  // Entry 3 starts at bit 48, a nonzero offset, so Get would go on to a second cell if it did not
  // compare with cells_ first.
  array.Set(3, 0xBEEF);
  AlignedImage image(Bytes(array, 1));
  auto loaded = Load(image, 1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->cells(), 1u);
  EXPECT_EQ(loaded->Get(3), 0xBEEFu);
}

TEST(VarWidthArrayTest, BitArray) {
  // 130 bits need three cells. The set bits are the first of cell 0, the first of cell 1 and, at
  // 129, the second of cell 2.
  ArrayImage array = ArrayImage::Zeros(3, 130, 1);
  array.SetBit(0);
  array.SetBit(64);
  array.SetBit(129);
  AlignedImage image(Bytes(array, 8));
  auto loaded = Load(image, 8);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetType(), 3u);
  for (uint64_t j = 0; j < 130; ++j) {
    EXPECT_EQ(loaded->GetBit(j), j == 0 || j == 64 || j == 129) << j;
  }
}

TEST(VarWidthArrayTest, PaddingAfterTheCells) {
  // With padding 8, three cells end with 4 filler bytes (24 + 20 = 44).
  const ArrayImage array = ArrayImage::Zeros(1, 3, 64);
  AlignedImage image(Bytes(array, 8));
  uint64_t loaded = 0;
  ASSERT_NE(Load(image, 8, &loaded), nullptr);
  // The type padded from 4 to 8, the header from 28 to 32, and the cells with their trailer from
  // 44 to 48.
  EXPECT_EQ(loaded, 8u + 32u + 48u);
  EXPECT_EQ(loaded, image.size());
}

TEST(VarWidthArrayTest, CellsReadInPlaceAreAlignedByAddress) {
  ArrayImage array = ArrayImage::Zeros(1, 10, 12);
  for (uint64_t i = 0; i < 10; ++i) array.Set(i, 100 + i);
  // Type and header take 32 bytes with padding 1, a multiple of 8, so the cells would start at the
  // same remainder as the image. At offset 3 the loader has to skip 5 bytes.
  for (int offset = 0; offset < 8; ++offset) {
    AlignedImage image(Bytes(array, 1, offset), offset);
    auto loaded = Load(image, 1);
    ASSERT_NE(loaded, nullptr) << offset;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded->data()) % 8, 0u) << offset;
    EXPECT_EQ(loaded->Get(9), 109u) << offset;
  }
}

TEST(VarWidthArrayTest, RefusedArrays) {
  struct Case {
    std::string name;
    ArrayImage array;
    std::string warning;
  };
  // Starts from an array that loads, 10 entries of 8 bits in two cells, so the one change made to
  // it is what causes the refusal.
  auto with = [](auto change) {
    ArrayImage array = ArrayImage::Zeros(1, 10, 8);
    change(array);
    return array;
  };
  const Case cases[] = {
      {"type 4", with([](ArrayImage& a) { a.type = 4; }), "Unrecognized array type."},
      {"fast width 57", with([](ArrayImage& a) {
         // Rebuilt rather than widened in place, so that there are enough cells for 570 bits. The
         // general checks then pass and the fast kind's own limit is what refuses it.
         a = ArrayImage::Zeros(2, 10, 57);
       }),
       "Addresses are too large to read via ReadFast."},
      {"width 0", with([](ArrayImage& a) { a.width = 0; }), "Invalid VarWidthArray entry width: 0"},
      {"width 65", with([](ArrayImage& a) { a.width = 65; }),
       "Invalid VarWidthArray entry width: 65"},
      {"cell width", with([](ArrayImage& a) { a.cell_width = 32; }),
       "Unsupported VarWidthArray cells: width 32, log width 6"},
      {"log cell width", with([](ArrayImage& a) { a.log_cell_width = 70; }),
       "Unsupported VarWidthArray cells: width 64, log width 70"},
      {"entries beyond the cells", with([](ArrayImage& a) { a.addresses = 17; }),
       "VarWidthArray entries exceed its cells: 17 x 8 bits in 2 cells"},
      {"overflowing entries", with([](ArrayImage& a) { a.addresses = uint64_t{1} << 60; }),
       "VarWidthArray entries exceed its cells: 1152921504606846976 x 8 bits in 2 cells"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    AlignedImage image(Bytes(c.array, 1));
    EXPECT_EQ(Load(image, 1), nullptr) << c.name;
    EXPECT_TRUE(log.Contains(google::GLOG_WARNING, c.warning)) << c.name;
  }
}

TEST(VarWidthArrayTest, TruncatedArraysAreRefused) {
  ArrayImage array = ArrayImage::Zeros(2, 40, 9);
  for (int padding : {1, 8}) {
    const std::string bytes = Bytes(array, padding);
    // Tries every proper prefix, cutting each field in turn. With padding 8 this includes the last
    // 4 filler bytes after 48 bytes of cells and 20 of trailer, which must be present too.
    for (size_t size = 0; size < bytes.size(); ++size) {
      AlignedImage image(bytes.substr(0, size));
      EXPECT_EQ(Load(image, padding), nullptr) << "padding " << padding << " size " << size;
    }
  }
  // A cell count beyond the data is refused before any allocation.
  ArrayImage huge = ArrayImage::Zeros(1, 1, 8);
  std::string bytes = Bytes(huge, 1);
  const uint64_t cells = uint64_t{1} << 61;
  // The cell count follows the type (4), the addresses (8) and the width (4) when padding is 1.
  // Its new value, 2^61, would wrap to 0 if multiplied by 8, so this also covers the overflow in
  // the size check.
  bytes.replace(4 + 8 + 4, 8, reinterpret_cast<const char*>(&cells), 8);
  LogCapture log;
  AlignedImage image(bytes);
  EXPECT_EQ(Load(image, 1), nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "VarWidthArray cells exceed the data: 2305843009213693952"));
}

TEST(VarWidthArrayTest, NotLockedByDefault) {
  AlignedImage image(Bytes(ArrayImage::Zeros(1, 10, 8), 1));
  auto loaded = Load(image, 1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(loaded->locked());
}

// Makes page locking fail: no locked memory allowed and, for root, no
// capability to exceed that.
void ForbidLocking() {
  // Both the soft and the hard limit drop to zero, and neither this nor the capability change is
  // undone, so call this only in a process that is about to exit.
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_MEMLOCK, &none);
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  // The current sets are read first so that writing them back changes a single bit. Version 3
  // splits the capabilities over two 32-bit words, hence the division to pick the word and the
  // remainder to pick the bit.
  syscall(SYS_capget, &header, data);
  data[CAP_IPC_LOCK / 32].effective &= ~(1u << (CAP_IPC_LOCK % 32));
  syscall(SYS_capset, &header, data);
}

TEST(VarWidthArrayDeathTest, RefusedLockIsLoggedOnceAndTheArrayLoads) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer answers every mlock with success";
#endif
  // Both locks fail but a single error is expected, and both arrays must still load. The child
  // reports its verdict through the exit code, since a failed expectation inside it would not
  // reach the parent.
  EXPECT_EXIT(
      {
        ForbidLocking();
        absl::SetFlag(&FLAGS_approx_map_mlock_varwidtharray, true);
        LogCapture log;
        AlignedImage first(Bytes(ArrayImage::Zeros(1, 1000, 8), 1));
        AlignedImage second(Bytes(ArrayImage::Zeros(1, 1000, 8), 1));
        auto a = Load(first, 1);
        auto b = Load(second, 1);
        const auto errors = log.Texts(google::GLOG_ERROR);
        const bool ok = a != nullptr && b != nullptr && !a->locked() && errors.size() == 1 &&
                        errors[0].rfind("Unable to mlock filter data: ", 0) == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VarWidthArrayDeathTest, LockedWhenAllowed) {
  // Needs a locked-memory limit that admits the pages under 1000 bytes of cells.
  EXPECT_EXIT(
      {
        absl::SetFlag(&FLAGS_approx_map_mlock_varwidtharray, true);
        AlignedImage image(Bytes(ArrayImage::Zeros(1, 1000, 8), 1));
        auto a = Load(image, 1);
        std::exit(a != nullptr && a->locked() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nlp
