/*
 * Checks how placements are parsed, printed and resolved to queues, which targets a driver
 * accepts, and how the registry creates drivers. Fake drivers take the place of hardware, and
 * errors are compared as whole statuses, so a change to a message's wording fails these tests as
 * well.
 */
#include "tolvane/device/inference/device_driver.h"

#include "gtest/gtest.h"
#include "tolvane/device/inference/device_driver_registry.h"
#include "tools/pipeline/fake_device_driver.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

TEST(DevicePlacementTest, TextForms) {
  // In "tflite: -3" the blank is skipped and the sign read before the digit, giving -3. The eleven
  // nines pass the int32 limit at the tenth digit, where parsing stops with 2147483647.
  const struct {
    const char* text;
    const char* device;
    int32_t queue_index;
  } kParsed[] = {{"tflite", "tflite", -1},  {"tflite:0", "tflite", 0}, {"tflite:t", "tflite", -2},
                 {"tflite:", "tflite", -1}, {":t", "", -2},            {"", "", -1},
                 {"tflite:1:2", "tflite", 1}, {"tflite:x", "tflite", 0}, {"tflite: -3", "tflite", -3},
                 {"tflite:99999999999", "tflite", 2147483647}};
  for (const auto& c : kParsed) {
    const DevicePlacement placement = DevicePlacement::FromString(c.text);
    EXPECT_EQ(placement.device, c.device) << c.text;
    EXPECT_EQ(placement.queue_index, c.queue_index) << c.text;
  }
  // Only -1 and -2 have a special text form, so -3 is printed as a plain number. The row with an
  // empty device shows that its index 3 is dropped.
  const struct {
    const char* device;
    int32_t queue_index;
    const char* text;
  } kPrinted[] = {{"tflite", -1, "tflite"}, {"tflite", 0, "tflite:0"}, {"tflite", -2, "tflite:t"},
                  {"tflite", 7, "tflite:7"}, {"tflite", -3, "tflite:-3"}, {"", 3, ""}};
  for (const auto& c : kPrinted) {
    const DevicePlacement placement{c.device, c.queue_index};
    EXPECT_EQ(placement.ToString(), c.text);
    EXPECT_EQ(placement.DebugStringShort(), c.text);
  }
  EXPECT_EQ(DevicePlacement().queue_index, DevicePlacement::kAnyQueue);
}

TEST(DeviceDriverTest, ResolvesPlacementsToItsQueues) {
  tools::FakeDriverOptions options;
  options.name = "tflite";
  // Without a transfer queue of its own, the driver must answer ":t" with its dispatch queue, so
  // all five placements below lead to the same pointer.
  options.separate_transfer_queue = false;
  tools::FakeDeviceDriver single(options);
  DeviceQueue* only = single.dispatch_queues()[0];
  for (const DevicePlacement& placement :
       {DevicePlacement::FromString("tflite"), DevicePlacement::FromString("tflite:0"),
        DevicePlacement::FromString("tflite:t"), DevicePlacement{"", -2}, DevicePlacement{"", -1}}) {
    EXPECT_EQ(*single.ResolvePlacement(placement), only) << placement;
  }
  // Index 1 is one past the end of a single queue, and -3 is neither a valid position nor a
  // special value. "other:0" has an index that would fit, but the device name is compared first.
  const struct {
    DevicePlacement placement;
    absl::Status status;
  } kErrors[] = {
      {DevicePlacement::FromString("tflite:1"),
       absl::InvalidArgumentError(
           "Placement queue out of bounds, only 1 queues are available; placement: tflite:1")},
      {DevicePlacement{"tflite", -3},
       absl::InvalidArgumentError(
           "Placement queue out of bounds, only 1 queues are available; placement: tflite:-3")},
      {DevicePlacement::FromString("other:0"),
       absl::InvalidArgumentError("Driver 'tflite' unable to resolve placement meant for another "
                                  "driver: other:0")},
  };
  for (const auto& c : kErrors) {
    EXPECT_EQ(single.ResolvePlacement(c.placement).status(), c.status) << c.placement;
  }

  // With two dispatch queues "tflite:1", refused above, becomes valid, and ":t" must now give the
  // separate transfer queue instead of falling back to the first dispatch queue.
  options.dispatch_queue_count = 2;
  options.separate_transfer_queue = true;
  tools::FakeDeviceDriver split(options);
  EXPECT_EQ(*split.ResolvePlacement(DevicePlacement::FromString("tflite:1")),
            split.dispatch_queues()[1]);
  EXPECT_EQ(*split.ResolvePlacement(DevicePlacement::FromString("tflite:t")),
            split.transfer_queue());
}

TEST(DeviceDriverTest, LoadsTargetsOfItsDeviceType) {
  tools::FakeDriverOptions options;
  options.name = "tflite";
  tools::FakeDeviceDriver driver(options);
  // Only the device type counts, so cpu and gpu targets both load. The comparison is exact: a
  // different case or a longer name that starts with "tflite" does not match.
  const struct {
    const char* target;
    bool loadable;
  } kCases[] = {{"tflite:cpu:float", true}, {"tflite:gpu:fixed", true},
                {"TFLite:cpu:float", false}, {"tflite2:cpu:float", false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(driver.CanLoadExecutableWithTarget(*Target::FromString(c.target)), c.loadable)
        << c.target;
  }
}

TEST(DeviceDriverRegistryTest, RegistersAndCreatesByName) {
  // A local registry starts empty and keeps these registrations out of the process-wide one.
  DeviceDriverRegistry registry;
  EXPECT_FALSE(registry.HasDriver(""));
  EXPECT_EQ(registry.Create("").status(), absl::NotFoundError("No drivers registered"));
  // The default name is empty here, so this takes the same path as Create("") and gives the same
  // error.
  EXPECT_EQ(registry.Create().status(), absl::NotFoundError("No drivers registered"));

  ASSERT_TRUE(tools::RegisterFakeDriver(&registry).ok());
  EXPECT_TRUE(registry.HasDriver(""));
  EXPECT_TRUE(registry.HasDriver("fake"));
  EXPECT_FALSE(registry.HasDriver("tflite"));
  // The refused factory would return "never"; the successful Create("fake") below shows that the
  // earlier one was kept.
  EXPECT_EQ(registry.Register("fake", [] { return absl::StatusOr<std::unique_ptr<DeviceDriver>>(
                                               absl::InternalError("never")); }),
            absl::AlreadyExistsError("Driver already registered: fake"));
  auto first = registry.Create("fake");
  // This must run while "fake" is the only entry: once "broken" is added, an empty name could pick
  // either.
  auto second = registry.Create("");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->get(), second->get()) << "a new driver on every call";
  EXPECT_EQ((*second)->name(), "fake");
  EXPECT_EQ(registry.Create("tflite").status(),
            absl::NotFoundError("Driver factory not registered: tflite"));

  // Registering does not run the factory, so it succeeds; the factory's own error then comes back
  // from Create unchanged.
  ASSERT_TRUE(registry.Register("broken", [] {
                        return absl::StatusOr<std::unique_ptr<DeviceDriver>>(
                            absl::UnavailableError("no device"));
                      }).ok());
  EXPECT_EQ(registry.Create("broken").status(), absl::UnavailableError("no device"));

  DeviceDriverRegistry with_default("fake");
  ASSERT_TRUE(tools::RegisterFakeDriver(&with_default).ok());
  EXPECT_EQ((*with_default.Create())->name(), "fake");
  EXPECT_EQ(DeviceDriverRegistry::Get(), DeviceDriverRegistry::Get());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
