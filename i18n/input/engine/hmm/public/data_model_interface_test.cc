/*
 * Checks how models are created by name or alias, and what the base class answers when a model
 * overrides neither load. The two empty classes are registered by static initializers, before any
 * test runs, and are told apart by their dynamic type.
 */
#include "i18n/input/engine/hmm/public/data_model_interface.h"

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

class PlainModel : public DataModelInterface {};
class OtherModel : public DataModelInterface {};

// The last alias equals the class name itself. Lookup tries registered names before aliases, so
// the name still resolves directly.
REGISTER_DATA_MODEL(PlainModel, "PlainModel", "PlainModelAlias", "PlainModel");
REGISTER_DATA_MODEL(OtherModel, "OtherModel", "OtherModelAlias");

using Factory = RegistererModelFactory<DataModelInterface>;

TEST(RegistererModelFactoryTest, CreatesByNameOrAlias) {
  // An alias bound to a name nothing is registered under creates nothing.
  util_registration::GetAliasRegistry<DataModelInterface>().Insert("LostAlias", "LostModel",
                                                                   __FILE__);
  // LostAlias is found among the aliases but its target is not a registered name, so it resolves
  // to nothing. The lower-case row shows that names must match in case.
  const struct {
    const char* name;
    bool plain;
    bool other;
  } kCases[] = {
      {"PlainModel", true, false},      {"PlainModelAlias", true, false},
      {"OtherModel", false, true},      {"OtherModelAlias", false, true},
      {"LostAlias", false, false},      {"LostModel", false, false},
      {"plainmodel", false, false},     {"", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DataModelInterface> model = Factory::CreateByTypeName(c.name);
    // A null model casts to null, so the rows that create nothing expect false for both classes.
    EXPECT_EQ(dynamic_cast<PlainModel*>(model.get()) != nullptr, c.plain);
    EXPECT_EQ(dynamic_cast<OtherModel*>(model.get()) != nullptr, c.other);
    EXPECT_EQ(Factory::IsValidTypeName(c.name), c.plain || c.other);
  }
}

TEST(DataModelInterfaceTest, BaseLoadsAreUnimplemented) {
  PlainModel model;
  const absl::StatusOr<uint64_t> loaded = model.LoadFromMemoryChunk(MemoryChunk(), "");
  EXPECT_EQ(loaded.status(),
            absl::UnimplementedError("LoadFromMemoryChunk is not implemented for this data model."));
  EXPECT_EQ(model.LoadFromFile("/nonexistent", ""),
            absl::UnimplementedError("LoadFromFile is not implemented for this data model."));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
