/*
 * Exercises IntrusiveList through a derived list that logs its hook calls into a vector owned by
 * the test. A helper walks the list both ways and checks that links and size agree, and the first
 * test compares the log with the exact hook order. The vector outlives the list there, so the
 * effects of destruction are checked too.
 */
#include "tolvane/device/base/intrusive_list.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace tolvane {
namespace device {
namespace inference {
namespace {

using ::testing::ElementsAre;

struct Item {
  explicit Item(std::string name) : name(std::move(name)) {}
  std::string name;
  IntrusiveListLink<Item> link;
};

// Records the hooks in order.
class RecordingList : public IntrusiveList<Item, &Item::link> {
 public:
  explicit RecordingList(std::vector<std::string>* events) : events_(events) {}
  // Clearing here, while the overrides are still in force, logs the elements left at destruction;
  // the base destructor would reach only the base hooks.
  ~RecordingList() override { clear(); }

 protected:
  void OnAdd(Item* item) override { events_->push_back("add " + item->name); }
  void OnRemove(Item* item) override { events_->push_back("remove " + item->name); }
  void OnDeallocate(Item* item) override {
    events_->push_back("free " + item->name);
    delete item;
  }

 private:
  std::vector<std::string>* events_;
};

std::vector<std::string> Names(const RecordingList& list) {
  std::vector<std::string> names;
  for (Item* item : list) names.push_back(item->name);
  std::vector<std::string> backwards;
  for (Item* item = list.back(); item != nullptr; item = RecordingList::previous(item)) {
    backwards.insert(backwards.begin(), item->name);
  }
  EXPECT_EQ(names, backwards);
  EXPECT_EQ(names.size(), list.size());
  return names;
}

TEST(IntrusiveListTest, LinksInOrderAndDeallocatesFirstToLast) {
  std::vector<std::string> events;
  {
    RecordingList list(&events);
    Item* b = list.push_back(std::make_unique<Item>("b"));
    list.push_front(std::make_unique<Item>("a"));
    list.push_back(std::make_unique<Item>("d"));
    list.insert_after(b, std::make_unique<Item>("c"));
    list.insert_before(list.front(), std::make_unique<Item>("0"));
    EXPECT_THAT(Names(list), ElementsAre("0", "a", "b", "c", "d"));

    // take() logs a remove without a free, since ownership passes to `taken`, which later deletes
    // b without a hook.
    std::unique_ptr<Item> taken = list.take(b);
    EXPECT_EQ(taken->name, "b");
    list.erase(list.front());
    EXPECT_THAT(Names(list), ElementsAre("a", "c", "d"));
    EXPECT_THAT(events, ElementsAre("add b", "add a", "add d", "add c", "add 0", "remove b",
                                    "remove 0", "free 0"));
    // Leaves only the destructor's events for the check after the scope.
    events.clear();
  }
  EXPECT_THAT(events, ElementsAre("remove a", "free a", "remove c", "free c", "remove d",
                                  "free d"));
}

TEST(IntrusiveListTest, EmptyList) {
  std::vector<std::string> events;
  RecordingList list(&events);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.front(), nullptr);
  EXPECT_EQ(list.begin(), list.end());
  // A null position means the front for insert_after, so in an empty list the item becomes both
  // head and tail.
  Item* only = list.insert_after(nullptr, std::make_unique<Item>("only"));
  EXPECT_EQ(list.front(), only);
  EXPECT_EQ(list.back(), only);
  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace tolvane
