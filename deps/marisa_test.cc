// marisa-trie with its internal headers: a trie's image read back through the
// internal bit vector that holds its LOUDS tree.
#include <sstream>
#include <string>
#include <vector>

#include <marisa.h>
#include <marisa/grimoire/io/mapper.h>
#include <marisa/grimoire/io/writer.h>
#include <marisa/grimoire/trie/header.h>
#include <marisa/grimoire/vector/bit-vector.h>

#include "gtest/gtest.h"

namespace {

using marisa::grimoire::vector::BitVector;

std::string TrieImage(const std::vector<std::string>& keys, marisa::Trie* trie) {
  marisa::Keyset keyset;
  for (const std::string& key : keys) keyset.push_back(key.c_str(), key.size());
  trie->build(keyset);
  std::ostringstream out;
  marisa::write(out, *trie);
  return out.str();
}

TEST(MarisaTest, TrieImageReadsBackThroughTheInternalBitVector) {
  const std::vector<std::string> keys = {"a", "app", "apple", "apply", "banana", "band"};
  marisa::Trie trie;
  const std::string image = TrieImage(keys, &trie);
  ASSERT_EQ(trie.num_keys(), keys.size());

  // The public reader maps the same image.
  marisa::Trie mapped;
  mapped.map(image.data(), image.size());
  marisa::Agent agent;
  for (const std::string& key : keys) {
    agent.set_query(key.c_str(), key.size());
    ASSERT_TRUE(mapped.lookup(agent)) << key;
    marisa::Agent reverse;
    reverse.set_query(agent.key().id());
    mapped.reverse_lookup(reverse);
    EXPECT_EQ(std::string(reverse.key().ptr(), reverse.key().length()), key);
  }
  agent.set_query("ban");
  EXPECT_FALSE(mapped.lookup(agent));

  // The image starts with the header and the LOUDS bits: "10" for the super
  // root, then per node one 1 per child and a closing 0, and a final 0. Every
  // node but the root is some node's child, so n nodes take 2n + 2 bits.
  marisa::grimoire::io::Mapper mapper;
  mapper.open(image.data(), image.size());
  marisa::grimoire::trie::Header header;
  header.map(mapper);
  BitVector louds;
  louds.map(mapper);
  ASSERT_GT(louds.size(), 2u);
  EXPECT_TRUE(louds[0]);
  EXPECT_FALSE(louds[1]);
  EXPECT_EQ(louds.size(), 2 * louds.num_1s() + 2);
  EXPECT_FALSE(louds[louds.size() - 1]);
  EXPECT_FALSE(louds[louds.size() - 2]);
  EXPECT_EQ(louds.rank1(louds.size()), louds.num_1s());
  // The trie walks its tree with select0: node n's children follow its 0.
  for (std::size_t i = 0; i < louds.num_0s(); ++i) {
    EXPECT_FALSE(louds[louds.select0(i)]);
    EXPECT_EQ(louds.rank0(louds.select0(i)), i);
  }
}

TEST(MarisaTest, BitVectorWritesAndMapsItsImage) {
  BitVector bits;
  for (int i = 0; i < 1000; ++i) bits.push_back(i % 3 == 0);
  bits.build(/*enables_select0=*/true, /*enables_select1=*/true);
  std::ostringstream out;
  marisa::grimoire::io::Writer writer;
  writer.open(out);
  bits.write(writer);
  const std::string image = out.str();
  EXPECT_EQ(image.size(), bits.io_size());

  marisa::grimoire::io::Mapper mapper;
  mapper.open(image.data(), image.size());
  BitVector back;
  back.map(mapper);
  ASSERT_EQ(back.size(), 1000u);
  EXPECT_EQ(back.num_1s(), 334u);
  EXPECT_EQ(back.rank1(999), 333u);
  EXPECT_EQ(back.select1(333), 999u);
  EXPECT_EQ(back.select0(0), 1u);
}

TEST(MarisaTest, TruncatedImageThrows) {
  marisa::Trie trie;
  const std::string image = TrieImage({"x", "xy", "xyz"}, &trie);
  marisa::Trie mapped;
  EXPECT_THROW(mapped.map(image.data(), image.size() / 2), marisa::Exception);
}

}  // namespace
