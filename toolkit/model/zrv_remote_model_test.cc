/*
 * Checks equality, hashing and text form of the model value types, mostly by building two objects
 * that differ in one property and comparing them. Two empty protocol classes supply the distinct
 * protocol pointers that the model tests pass in. The info tests start from one factory and change
 * a fresh object, so each case isolates its property. Hash checks go with equality checks, because
 * equal objects must hash alike to work in unordered containers.
 */
#include <functional>
#include <unordered_set>

#include <gtest/gtest.h>

#include "toolkit/model/zrv_remote_model.h"

namespace {

class FirstProtocol : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "FirstProtocol";
};
class SecondProtocol : public virtual ZRVObject {
 public:
  static constexpr char kProtocolName[] = "SecondProtocol";
};

// model.protocol() is compared with a second call of this function, so the tests rely on Of
// returning the same pointer for the same class each time.
const ZRVProtocol* First() { return ZRVProtocol::Of<FirstProtocol>(); }
const ZRVProtocol* Second() { return ZRVProtocol::Of<SecondProtocol>(); }

TEST(ZRVRemoteModelTest, IdentifierStartsAsTheName) {
  ZRVRemoteModel model("translate:de_en", First());
  EXPECT_EQ(model.name(), "translate:de_en");
  EXPECT_EQ(model.identifier(), "translate:de_en");
  EXPECT_EQ(model.protocol(), First());
  EXPECT_EQ(model.description(), "name: translate:de_en");
  // Name and identifier are still the same text here, so this cannot tell which of them is hashed;
  // the check after setIdentifier does.
  EXPECT_EQ(model.hash(), std::hash<std::string>()("translate:de_en") ^ 0x0F0F0F0Fu);
  model.setIdentifier("other");
  EXPECT_EQ(model.identifier(), "other");
  EXPECT_EQ(model.hash(), std::hash<std::string>()("other") ^ 0x0F0F0F0Fu);
}

TEST(ZRVRemoteModelTest, EqualityComparesNameIdentifierAndProtocol) {
  ZRVRemoteModel a("translate:de_en", First());
  ZRVRemoteModel same("translate:de_en", First());
  ZRVRemoteModel other_protocol("translate:de_en", Second());
  ZRVRemoteModel other_name("translate:en_fr", First());
  EXPECT_TRUE(a.isEqual(&a));
  EXPECT_TRUE(a.isEqual(&same));
  EXPECT_EQ(a.hash(), same.hash());
  EXPECT_FALSE(a.isEqual(&other_protocol));
  EXPECT_FALSE(a.isEqual(&other_name));
  EXPECT_FALSE(a.isEqual(nullptr));

  // Name and protocol still match, which leaves the identifier as the sole cause of the
  // inequality.
  ZRVRemoteModel renamed("translate:de_en", First());
  renamed.setIdentifier("elsewhere");
  EXPECT_FALSE(a.isEqual(&renamed));

  // Empty identifiers on both sides count as equal.
  ZRVRemoteModel x("m", First());
  ZRVRemoteModel y("m", First());
  x.setIdentifier("");
  y.setIdentifier("");
  EXPECT_TRUE(x.isEqual(&y));
  ZRVRemoteModel empty1("", First());
  ZRVRemoteModel empty2("", First());
  EXPECT_TRUE(empty1.isEqual(&empty2));
}

// The class check is made from the receiver's side, so isEqual is not symmetric between a base
// object and a subclass object, and swapping the operands changes the answer.
TEST(ZRVRemoteModelTest, SubclassesCompareByTheReceiversClass) {
  ZRVRemoteModel base("translate:de_en", First());
  ZRVMutableRemoteModel mutable_model("translate:de_en", First());
  EXPECT_TRUE(base.isEqual(&mutable_model));   // a subclass of the receiver's class
  EXPECT_FALSE(mutable_model.isEqual(&base));  // not of the receiver's class

  EXPECT_FALSE(mutable_model.initialConditions().has_value());
  mutable_model.setInitialConditions(ZRVModelDownloadConditions(false, true));
  ASSERT_TRUE(mutable_model.initialConditions().has_value());
  EXPECT_FALSE(mutable_model.initialConditions()->allowsCellularAccess());
}

TEST(ZRVRemoteModelTest, SetsOfSharedModels) {
  // The hash and equality functors look through the pointers, so the first two inserts collapse
  // into one entry although they are separate objects. A model's identifier must stay as it is
  // while the model is in such a set, since the hash is taken from it.
  std::unordered_set<std::shared_ptr<ZRVRemoteModel>, ZRVRemoteModelHash, ZRVRemoteModelEqual> set;
  set.insert(std::make_shared<ZRVRemoteModel>("translate:de_en", First()));
  set.insert(std::make_shared<ZRVRemoteModel>("translate:de_en", First()));
  set.insert(std::make_shared<ZRVRemoteModel>("translate:en_fr", First()));
  EXPECT_EQ(set.size(), 2u);
}

TEST(ZRVModelDownloadConditionsTest, DefaultsEqualityHashAndCopy) {
  ZRVModelDownloadConditions defaults;
  EXPECT_TRUE(defaults.allowsCellularAccess());
  EXPECT_FALSE(defaults.allowsBackgroundDownloading());
  EXPECT_EQ(defaults.description(), "allowsCellularAccess: 1, allowsBackgroundDownloading: 0");

  ZRVModelDownloadConditions both(true, true);
  EXPECT_EQ(both.description(), "allowsCellularAccess: 1, allowsBackgroundDownloading: 1");
  EXPECT_FALSE(defaults == both);
  EXPECT_FALSE(defaults.isEqual(nullptr));
  EXPECT_TRUE(defaults.isEqual(&defaults));
  EXPECT_TRUE(ZRVModelDownloadConditions(true, false) == defaults);
  // The two flags and the constant are XORed: 1 ^ 0 gives 0x0F0F0F0E, while two set flags cancel
  // out and leave 0x0F0F0F0F.
  EXPECT_EQ(defaults.hash(), (1u ^ 0u ^ 0x0F0F0F0Fu));
  EXPECT_EQ(both.hash(), (1u ^ 1u ^ 0x0F0F0F0Fu));

  auto copy = both.copy();
  EXPECT_TRUE(copy->isEqual(&both));
  copy->setAllowsCellularAccess(false);
  EXPECT_TRUE(both.allowsCellularAccess());  // the original is untouched
  EXPECT_FALSE(copy->isEqual(&both));
}

ZRVRemoteModelInfo MakeInfo() {
  return ZRVRemoteModelInfo("translate:de_en:_zip", "https://models.example/de_en.zip",
                            std::string(64, 'a'));
}

TEST(ZRVRemoteModelInfoTest, EqualityCoversEveryProperty) {
  ZRVRemoteModelInfo base = MakeInfo();
  ZRVRemoteModelInfo plain = MakeInfo();
  EXPECT_TRUE(base.isEqual(&plain));  // optional properties all absent
  EXPECT_EQ(base.hash(), plain.hash());

  struct Case {
    const char* what;
    std::function<void(ZRVRemoteModelInfo&)> change;
  };
  // Empty headers are a case of their own because a present but empty dictionary must differ from
  // an absent one.
  const Case cases[] = {
      {"fallback URL", [](ZRVRemoteModelInfo& i) { i.setFallbackDownloadURL("https://b/x.zip"); }},
      {"size", [](ZRVRemoteModelInfo& i) { i.setSize(1234); }},
      {"request headers",
       [](ZRVRemoteModelInfo& i) { i.setRequestHeaders(ZRVRemoteModelInfo::Dictionary{{"a", "b"}}); }},
      {"empty headers", [](ZRVRemoteModelInfo& i) { i.setRequestHeaders(ZRVRemoteModelInfo::Dictionary{}); }},
      {"inference info",
       [](ZRVRemoteModelInfo& i) { i.setInferenceInfo(ZRVRemoteModelInfo::Dictionary{{"k", "v"}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZRVRemoteModelInfo changed = MakeInfo();
    c.change(changed);
    // Both directions are checked, as the absent property is once on the receiver's side and once
    // on the argument's.
    EXPECT_FALSE(base.isEqual(&changed));
    EXPECT_FALSE(changed.isEqual(&base));
    // A twin with the same change must be equal again, so an isEqual that failed on every present
    // property would be caught.
    ZRVRemoteModelInfo twin = MakeInfo();
    c.change(twin);
    EXPECT_TRUE(changed.isEqual(&twin));
    EXPECT_EQ(changed.hash(), twin.hash());
  }

  ZRVRemoteModelInfo other_hash("translate:de_en:_zip", "https://models.example/de_en.zip",
                                std::string(64, 'b'));
  EXPECT_FALSE(base.isEqual(&other_hash));
  EXPECT_FALSE(base.isEqual(nullptr));

  // An absent name, URL or hash never compares equal (except an object with itself).
  ZRVRemoteModelInfo no_name(std::nullopt, "u", "h");
  ZRVRemoteModelInfo no_name_too(std::nullopt, "u", "h");
  EXPECT_FALSE(no_name.isEqual(&no_name_too));
  EXPECT_TRUE(no_name.isEqual(&no_name));
  ZRVRemoteModelInfo no_url("n", std::nullopt, "h");
  ZRVRemoteModelInfo no_url_too("n", std::nullopt, "h");
  EXPECT_FALSE(no_url.isEqual(&no_url_too));
}

TEST(ZRVRemoteModelInfoTest, Description) {
  ZRVRemoteModelInfo info = MakeInfo();
  EXPECT_EQ(info.description(),
            "name: translate:de_en:_zip, downloadURL: https://models.example/de_en.zip, "
            "sha256Hash: " + std::string(64, 'a') +
                ", size: (null), inferenceInfo: (null), requestHeaders: (null), "
                "fallbackDownloadURL: (null)");
  info.setSize(42);
  info.setRequestHeaders(ZRVRemoteModelInfo::Dictionary{{"X-Key", "v"}});
  // Only the part from the size to the headers is matched. It shows that the still absent
  // inference info keeps its place between them as (null), and how a dictionary is printed.
  EXPECT_NE(info.description().find("size: 42, inferenceInfo: (null), requestHeaders: { X-Key = v; }"),
            std::string::npos);
}

}  // namespace
