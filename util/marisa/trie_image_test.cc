/*
 * Tests the check on images from two sources. BuildImage has the library build and write a trie,
 * which must pass, or be refused once it is cut or extended. Assemble writes a hand-made Parts
 * description with the library's vector classes, so that one rule can be broken at a time. Both
 * kinds go through AlignedImage to CheckTrieImage or MapTrieImage, and one test compares the two
 * sources byte for byte.
 */
#include "util/marisa/trie_image.h"

#include <marisa.h>
#include <marisa/grimoire/io/writer.h>
#include <marisa/grimoire/vector/bit-vector.h>
#include <marisa/grimoire/vector/flat-vector.h>
#include <marisa/grimoire/vector/vector.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace util {
namespace {

using ::testing::HasSubstr;
namespace grimoire = marisa::grimoire;

// An image in 8-aligned storage, as a mapped file gives it.
class AlignedImage {
 public:
  // Rounds up to whole words: 9 bytes take 2 words, while size_ keeps the 9, so view() leaves the
  // padding out.
  explicit AlignedImage(const std::string& bytes)
      : words_((bytes.size() + 7) / 8), size_(bytes.size()) {
    // An empty image has no words, and data() may then be null, which memcpy must not be given
    // even for zero bytes. The truncation test starts with that case.
    if (size_ != 0) std::memcpy(words_.data(), bytes.data(), size_);
  }
  // Points into words_, so the view, and a trie mapped over it, are good only while this object
  // lives.
  absl::string_view view() const {
    return absl::string_view(reinterpret_cast<const char*>(words_.data()), size_);
  }

 private:
  std::vector<uint64_t> words_;
  size_t size_;
};

std::string BuildImage(const std::vector<std::string>& keys, int flags) {
  marisa::Keyset keyset;
  for (const std::string& key : keys) keyset.push_back(key.data(), key.size());
  marisa::Trie trie;
  trie.build(keyset, flags);
  std::ostringstream out;
  marisa::write(out, trie);
  return out.str();
}

// Keys that make tries with links, several tries and both kinds of tail.
const std::vector<std::string>& SampleKeys() {
  static const std::vector<std::string> keys = {
      "a",          "app",           "apple",      "application", "apply",   "banana",
      "band",       "bandana",       "can",        "canal",       "candle",  "trie",
      "tried",      "tries",         "zebra",      "Bank",        "bank",    "über",
      std::string("nul\0byte", 8), "international", "internationalization"};
  return keys;
}

TEST(TrieImageTest, AcceptsWhatTheLibraryWritesInEveryConfiguration) {
  const int flags[] = {
      0,
      MARISA_MIN_NUM_TRIES | MARISA_TEXT_TAIL,
      MARISA_MAX_NUM_TRIES | MARISA_BINARY_TAIL | MARISA_LABEL_ORDER,
      2 | MARISA_TINY_CACHE | MARISA_BINARY_TAIL,
      5 | MARISA_HUGE_CACHE | MARISA_WEIGHT_ORDER,
  };
  std::vector<std::string> text_keys;  // without the NUL byte: a text tail stays one
  for (const std::string& key : SampleKeys()) {
    if (key.find('\0') == std::string::npos) text_keys.push_back(key);
  }
  // as_const gives both pointers one type, without which the braced list would not compile.
  for (const std::vector<std::string>* keys : {&SampleKeys(), &std::as_const(text_keys)}) {
    for (int f : flags) {
      SCOPED_TRACE(testing::Message() << "flags " << f << ", " << keys->size() << " keys");
      const AlignedImage image(BuildImage(*keys, f));
      marisa::Trie trie;
      ASSERT_TRUE(MapTrieImage(image.view(), &trie).ok()) << MapTrieImage(image.view(), &trie);
      ASSERT_EQ(trie.num_keys(), keys->size());
      for (const std::string& key : *keys) {
        marisa::Agent agent;
        agent.set_query(key.data(), key.size());
        ASSERT_TRUE(trie.lookup(agent)) << key;
        marisa::Agent reverse;
        // Only the id found by the lookup goes in, so getting the key back shows that both
        // directions agree.
        reverse.set_query(agent.key().id());
        trie.reverse_lookup(reverse);
        EXPECT_EQ(std::string(reverse.key().ptr(), reverse.key().length()), key);
      }
    }
  }
  // An empty trie too.
  EXPECT_TRUE(CheckTrieImage(AlignedImage(BuildImage({}, 0)).view()).ok());
}

TEST(TrieImageTest, RefusesEveryTruncationAndTrailingBytes) {
  const std::string bytes = BuildImage(SampleKeys(), 0);
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(CheckTrieImage(AlignedImage(bytes.substr(0, n)).view()).ok()) << n;
  }
  const absl::Status trailing = CheckTrieImage(AlignedImage(bytes + '\0').view());
  EXPECT_THAT(trailing.message(), HasSubstr("1 bytes after the trie"));
}

TEST(TrieImageTest, CorruptedBytesAreRefusedOrStillSafeToSearch) {
  // Every byte of a small image, in turn, inverted: the check refuses the
  // image, or the trie it maps answers every search.
  const std::string bytes = BuildImage({"a", "ab", "abc", "b", "bcd", "cd"}, 2);
  int refused = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string corrupt = bytes;
    // Flips all eight bits, so the byte differs whatever it was: 0x00 becomes 0xFF.
    corrupt[i] = static_cast<char>(~corrupt[i]);
    const AlignedImage image(corrupt);
    marisa::Trie trie;
    if (!MapTrieImage(image.view(), &trie).ok()) {
      ++refused;
      continue;
    }
    // Restores each key from its id and looks it up again, which walks the tree both up and down.
    // The results are not compared; the searches only have to come back.
    for (size_t id = 0; id < trie.num_keys(); ++id) {
      marisa::Agent agent;
      agent.set_query(id);
      trie.reverse_lookup(agent);
      const std::string key(agent.key().ptr(), agent.key().length());
      agent.set_query(key.data(), key.size());
      trie.lookup(agent);
    }
  }
  // Most are refused; what passes (padding, the weights left in unused cache
  // entries) is never read by a search.
  EXPECT_GT(refused, static_cast<int>(bytes.size()) / 2);
}

TEST(TrieImageTest, MapsOnlyAlignedImages) {
  const std::string bytes = BuildImage({"x", "y"}, 0);
  // Leaves room for the shift of 4 bytes: an image of 20 bytes gets 4 words, 32 bytes, and needs
  // 24.
  std::vector<uint64_t> words(bytes.size() / 8 + 2);
  char* misaligned = reinterpret_cast<char*>(words.data()) + 4;
  std::memcpy(misaligned, bytes.data(), bytes.size());
  marisa::Trie trie;
  const absl::Status status = MapTrieImage(absl::string_view(misaligned, bytes.size()), &trie);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_THAT(status.message(), HasSubstr("8-byte boundary"));
}

// ------------------------------------------------- images assembled by hand
//
// The parts of one trie, written with the library's own vector classes, so
// that the semantic checks can be reached one by one: each case breaks one
// rule while every part stays consistent in itself.

struct CacheEntry {
  uint32_t parent;
  uint32_t child;
  // For a node without a link, its label in the low byte and MARISA_INVALID_EXTRA in the 24 bits
  // above; for a linked node, its link; in an unused entry, the bits of a float weight.
  uint32_t value;
};
// Entries go into the image as raw bytes, so padding would shift everything after them.
static_assert(sizeof(CacheEntry) == 12, "cache entry layout");

uint32_t UnusedCacheValue() {  // an unused entry keeps its initial weight
  const float weight = FLT_MIN;
  uint32_t value;
  std::memcpy(&value, &weight, sizeof(value));
  return value;
}
const CacheEntry kUnused = {MARISA_UINT32_MAX, MARISA_UINT32_MAX, UnusedCacheValue()};

// One trie of an image in plain containers, which WriteTrie turns into the library's form. Node
// numbers index links and bases. Each set bit of links has one value in extras, and that node's
// link is its byte in bases plus 256 times the extra.
struct Parts {
  std::vector<bool> louds;
  std::vector<bool> terminals;
  std::vector<bool> links;
  std::string bases;
  std::vector<uint32_t> extras;
  std::string tail;
  std::vector<bool> end_flags;
  // When set, links name nodes of this trie; when null, they are offsets into tail.
  std::shared_ptr<Parts> next;
  std::vector<CacheEntry> cache;
  uint32_t num_l1_nodes = 0;
  uint32_t flags = 1 | MARISA_TEXT_TAIL | MARISA_WEIGHT_ORDER;
  // True for the outermost trie, the only one written with indexes on its terminal flags and a
  // select0 index on its LOUDS bits.
  bool first = true;
  bool louds_built = true;
};

// With `built` false the bits are written without indexes, and select0 and select1 have no effect.
void WriteBits(grimoire::io::Writer& writer, const std::vector<bool>& bits, bool built,
               bool select0, bool select1) {
  grimoire::vector::BitVector v;
  for (bool bit : bits) v.push_back(bit);
  if (built) v.build(select0, select1);
  v.write(writer);
}

template <typename T, typename C>
void WriteVector(grimoire::io::Writer& writer, const C& values) {
  grimoire::vector::Vector<T> v;
  for (const auto& value : values) v.push_back(value);
  v.write(writer);
}

// Writes the parts in image order. The next trie goes in whole between the end flags and the
// cache, so an inner trie's cache, child count and flags come before those of the trie around it.
void WriteTrie(grimoire::io::Writer& writer, const Parts& p) {
  WriteBits(writer, p.louds, p.louds_built, p.first, true);
  WriteBits(writer, p.terminals, p.first, false, true);
  WriteBits(writer, p.links, true, false, false);
  WriteVector<char>(writer, p.bases);
  grimoire::vector::Vector<marisa::UInt32> values;
  for (uint32_t value : p.extras) values.push_back(value);
  grimoire::vector::FlatVector extras;
  extras.build(values);
  extras.write(writer);
  WriteVector<char>(writer, p.tail);
  WriteBits(writer, p.end_flags, false, false, false);
  if (p.next != nullptr) WriteTrie(writer, *p.next);
  WriteVector<CacheEntry>(writer, p.cache);
  writer.write(p.num_l1_nodes);
  writer.write(p.flags);
}

std::string Assemble(const Parts& parts) {
  std::ostringstream out;
  grimoire::io::Writer writer;
  writer.open(out);
  // The 15 characters and their closing NUL. Written here and not in WriteTrie, because nested
  // tries carry no header.
  writer.write("We love Marisa.", 16);
  WriteTrie(writer, parts);
  return out.str();
}

// The trie of the keys "a" and "b": the root (node 0) with the children
// 1 "a" and 2 "b", both keys; the cache short-cuts both steps.
Parts TwoKeys() {
  Parts p;
  // Each node is a run of 1s, one per child, closed by a 0. Here 1 0 leads to the root, 1 1 0
  // gives the root two children, 0 and 0 are the childless nodes 1 and 2, and one more 0 ends the
  // vector.
  p.louds = {1, 0, 1, 1, 0, 0, 0, 0};
  p.terminals = {0, 1, 1, 0};
  p.links = {0, 0, 0};
  p.bases = std::string("\0ab", 3);
  p.cache.assign(256, kUnused);
  // With node 0 as parent the slot is the label itself, 97. The value is 0xFFFFFF61: the label
  // 0x61 below, the mark of an unlinked node above.
  p.cache['a'] = {0, 1, 'a' | (MARISA_INVALID_EXTRA << 8)};
  p.cache['b'] = {0, 2, 'b' | (MARISA_INVALID_EXTRA << 8)};
  p.num_l1_nodes = 2;
  return p;
}

// A chain of `count` tries: the root's one child links to node 1 of the next
// trie, and the last trie's node 1 links to the text "x" in its tail. The one
// key is "x".
Parts Chain(int count) {
  Parts p;
  p.louds = {1, 0, 1, 0, 0, 0};
  p.terminals = {0, 1, 0};
  p.links = {0, 1};
  p.bases = std::string("\0\1", 2);
  // Together with the 1 in bases this gives the link 1 + 256 * 0 = 1.
  p.extras = {0};
  p.cache.assign(256, kUnused);
  p.num_l1_nodes = 1;
  Parts* level = &p;
  for (int i = 1; i < count; ++i) {
    // The copy is made before `next` is assigned, so its own `next` is still null. It inherits the
    // tree and the link; what only the outermost trie has is reset below.
    level->next = std::make_shared<Parts>(*level);
    level = level->next.get();
    level->first = false;
    level->terminals.clear();
    level->cache.assign(1, kUnused);
  }
  // The last trie links to offset 0 of its tail instead. With a count of 1 the loop does not run,
  // and this changes p itself.
  level->bases[1] = '\0';
  level->tail = std::string("x\0", 2);
  return p;
}

bool Finds(absl::string_view image, const std::string& key) {
  marisa::Trie trie;
  if (!MapTrieImage(image, &trie).ok()) return false;
  marisa::Agent agent;
  agent.set_query(key.data(), key.size());
  return trie.lookup(agent);
}

TEST(TrieImageTest, AssembledImagesAreTheLibrarysOwn) {
  const std::string two = Assemble(TwoKeys());
  // TwoKeys also sets MARISA_WEIGHT_ORDER. The bytes still agree, because the library records that
  // order when the flags name none.
  EXPECT_TRUE(two == BuildImage({"a", "b"}, 1 | MARISA_TEXT_TAIL));
  EXPECT_TRUE(Finds(AlignedImage(two).view(), "b"));
  // A link into the tail and links through the most tries the library
  // allows are followed.
  EXPECT_TRUE(Finds(AlignedImage(Assemble(Chain(1))).view(), "x"));
  EXPECT_TRUE(Finds(AlignedImage(Assemble(Chain(127))).view(), "x"));
}

TEST(TrieImageTest, RefusesBrokenStructure) {
  // `make` builds fresh parts for its case, and `message` pins the rule that has to refuse them: a
  // refusal for another reason fails the test.
  struct Case {
    const char* name;
    std::function<Parts()> make;
    const char* message;
  };
  // Some cases traced: "child before parent" leaves the root's run empty, so nodes 1 and 2 fall
  // into the run of node 1, which becomes its own child. "link past the tail" makes link 2, where
  // a tail of 2 bytes has offsets 0 and 1. "link past the next trie" makes 1 + 256 * 1 = 257,
  // where that trie has nodes 0 and 1.
  const Case cases[] = {
      {"index not built", [] { Parts p = TwoKeys(); p.louds_built = false; return p; },
       "LOUDS bits: counts or indexes do not match the bits"},
      {"not a tree", [] { Parts p = TwoKeys(); p.louds = {1, 1, 0, 0, 0, 0, 0, 0}; return p; },
       "LOUDS bits do not describe a tree"},
      {"child before parent",
       [] { Parts p = TwoKeys(); p.louds = {1, 0, 0, 1, 1, 0, 0, 0}; return p; },
       "node 1 comes before its parent"},
      {"key past the nodes", [] { Parts p = TwoKeys(); p.terminals = {0, 1, 1, 1}; return p; },
       "terminal flags do not match the nodes"},
      {"keys in a later trie",
       [] { Parts p = Chain(2); p.next->terminals = {0, 1, 0}; return p; },
       "terminal flags do not match the nodes"},
      {"linked root", [] { Parts p = TwoKeys(); p.links = {1, 0, 0}; p.extras = {0}; return p; },
       "link flags do not match the nodes"},
      {"bases short", [] { Parts p = TwoKeys(); p.bases.pop_back(); return p; },
       "bases do not match the nodes"},
      {"extras short", [] { Parts p = Chain(1); p.extras.clear(); return p; },
       "link extras: 0 of width 0"},
      {"tail unterminated", [] { Parts p = Chain(1); p.tail = "xy"; return p; },
       "tail text does not end in its terminator"},
      {"end flags unended",
       [] { Parts p = Chain(1); p.tail = "xy"; p.end_flags = {0, 0}; return p; },
       "tail end flags do not end the tail"},
      {"link past the tail", [] { Parts p = Chain(1); p.bases[1] = 2; return p; },
       "node 1 links outside the tail"},
      {"link past the next trie", [] { Parts p = Chain(2); p.extras = {1}; return p; },
       "node 1 links outside the next trie"},
      {"link to the next root", [] { Parts p = Chain(2); p.bases[1] = 0; return p; },
       "node 1 links outside the next trie"},
      {"too many tries", [] { return Chain(128); }, "more than 127 tries"},
      {"cache of 3", [] { Parts p = TwoKeys(); p.cache.resize(3); return p; },
       "cache of 3 entries"},
      {"no cache", [] { Parts p = TwoKeys(); p.cache.clear(); return p; }, "cache of 0 entries"},
      {"cache child unused",
       [] { Parts p = TwoKeys(); p.cache['a'].child = MARISA_UINT32_MAX; return p; },
       "cache entry 97 names no parent and child"},
      {"cache child past the nodes",
       [] { Parts p = TwoKeys(); p.cache['a'].child = 3; return p; },
       "cache entry 97 names no parent and child"},
      {"cache parent wrong", [] { Parts p = TwoKeys(); p.cache['a'].parent = 2; return p; },
       "cache entry 97 names no parent and child"},
      {"cache label wrong", [] { Parts p = TwoKeys(); p.cache['a'].value ^= 1; return p; },
       "cache entry 97 does not match its node"},
      {"cache link wrong",
       [] {
         // Node 1 links to tail offset 0: an entry for it carries that link
         // (entry 0), not the mark of an unlinked node (entry 1).
         Parts p = Chain(1);
         p.cache[0] = {0, 1, 0};
         // The low byte 0 agrees with the node's byte in bases, so only the upper 24 bits are
         // wrong.
         p.cache[1] = {0, 1, MARISA_INVALID_EXTRA << 8};
         return p;
       },
       "cache entry 1 does not match its node"},
      {"root children", [] { Parts p = TwoKeys(); p.num_l1_nodes = 1; return p; },
       "root's child count does not match"},
      {"flags", [] { Parts p = TwoKeys(); p.flags = 0x100000; return p; },
       "configuration flags 1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const absl::Status status = CheckTrieImage(AlignedImage(Assemble(c.make())).view());
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(status.message(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace util
