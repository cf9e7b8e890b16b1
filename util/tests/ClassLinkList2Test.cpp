#include "util/ClassLinkList2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Item {
  explicit Item(int v, int* deaths = nullptr) : value(v), deaths(deaths) {}
  ~Item() {
    if (deaths) ++*deaths;
  }
  int value;
  int* deaths;
};

// The values from head to tail, walked through the nodes in both directions
// so that broken back links show.
std::vector<int> Values(const ClassLinkList2<Item>& list) {
  std::vector<int> forward, backward;
  for (auto* node = list.GetHeadNode(); node; node = node->pNext) forward.push_back(node->pItem->value);
  for (auto* node = list.GetTailNode(); node; node = node->pPrev) backward.insert(backward.begin(), node->pItem->value);
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(static_cast<int>(forward.size()), list.GetSize());
  return forward;
}

}  // namespace

TEST(ClassLinkList2, EmptyListHasNothingToWalk) {
  ClassLinkList2<Item> list;
  EXPECT_EQ(nullptr, list.GetFirst());
  EXPECT_EQ(nullptr, list.GetNext());
  EXPECT_EQ(0, list.GetSize());
  EXPECT_EQ(nullptr, list.GetHeadNode());
}

TEST(ClassLinkList2, CursorWalksToTheEndAndStaysThere) {
  Item a(1), b(2);
  ClassLinkList2<Item> list;
  list.InsertAfter(&a, nullptr);
  list.InsertAfter(&b, nullptr);
  EXPECT_EQ(&a, list.GetFirst());
  EXPECT_EQ(&b, list.GetNext());
  EXPECT_EQ(nullptr, list.GetNext());
  EXPECT_EQ(nullptr, list.GetNext());
  EXPECT_EQ(&a, list.GetFirst()) << "GetFirst starts over";
}

TEST(ClassLinkList2, InsertAfterPlacesBehindTheGivenItemElseAtTheTail) {
  Item one(1), two(2), three(3), added(9), stranger(7);
  struct Row {
    const char* what;
    Item* after;
    std::vector<int> expected;
  } rows[] = {
      {"after the head", &one, {1, 9, 2, 3}},
      {"after the middle", &two, {1, 2, 9, 3}},
      {"after the tail", &three, {1, 2, 3, 9}},
      {"after nothing", nullptr, {1, 2, 3, 9}},
      {"after an item not in the list", &stranger, {1, 2, 3, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClassLinkList2<Item> list;
    list.InsertAfter(&one);
    list.InsertAfter(&two);
    list.InsertAfter(&three);
    EXPECT_EQ(&added, list.InsertAfter(&added, row.after));
    EXPECT_EQ(row.expected, Values(list));
  }
  ClassLinkList2<Item> empty;
  empty.InsertAfter(&added, &stranger);
  EXPECT_EQ(std::vector<int>{9}, Values(empty));
}

TEST(ClassLinkList2, RemoveKeepsTheLinksWhole) {
  Item items[4] = {Item(1), Item(2), Item(3), Item(4)};
  struct Row {
    const char* what;
    int index;
    std::vector<int> expected;
  } rows[] = {
      {"head", 0, {2, 3, 4}},
      {"middle", 2, {1, 2, 4}},
      {"tail", 3, {1, 2, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClassLinkList2<Item> list;
    for (Item& item : items) list.InsertAfter(&item);
    list.Remove(list.FindNode(&items[row.index]), 0);
    EXPECT_EQ(row.expected, Values(list));
  }
  ClassLinkList2<Item> single;
  single.InsertAfter(&items[0]);
  single.Remove(single.GetHeadNode(), 0);
  EXPECT_EQ(nullptr, single.GetHeadNode());
  EXPECT_EQ(nullptr, single.GetTailNode());
  single.Remove(nullptr, 1);  // nothing
  EXPECT_EQ(0, single.GetSize());
}

TEST(ClassLinkList2, RemovingTheCursorNodeMovesTheCursorOn) {
  Item a(1), b(2), c(3), d(4);
  ClassLinkList2<Item> list;
  for (Item* item : {&a, &b, &c, &d}) list.InsertAfter(item);
  list.GetFirst();
  EXPECT_EQ(&b, list.GetNext());
  list.Remove(list.GetCursorNode(), 0);
  EXPECT_EQ(&c, list.GetCursorNode()->pItem);
  EXPECT_EQ(&d, list.GetNext()) << "the node after the next one";

  list.Remove(list.GetCursorNode(), 0);  // the tail: the cursor falls off the end
  EXPECT_EQ(nullptr, list.GetCursorNode());
  EXPECT_EQ(nullptr, list.GetNext());
  EXPECT_EQ((std::vector<int>{1, 3}), Values(list));
}

TEST(ClassLinkList2, DeletesItemsOnlyWhenAskedOrOwning) {
  int deaths = 0;
  {
    ClassLinkList2<Item> owning(1);
    owning.InsertAfter(new Item(1, &deaths));
    owning.InsertAfter(new Item(2, &deaths));
    Item* kept = owning.InsertAfter(new Item(3, &deaths));
    owning.Remove(owning.FindNode(kept), 0);
    EXPECT_EQ(0, deaths);
    delete kept;
    EXPECT_EQ(1, deaths);
    EXPECT_EQ(1, owning.RemoveItem(owning.GetFirst(), 1));
    EXPECT_EQ(2, deaths);
  }
  EXPECT_EQ(3, deaths) << "the owning list deleted the rest";

  deaths = 0;
  Item a(1, &deaths), b(2, &deaths);
  {
    ClassLinkList2<Item> borrowing;
    borrowing.InsertAfter(&a);
    borrowing.InsertAfter(&b);
    EXPECT_EQ(0, borrowing.RemoveItem(nullptr, 1));
  }
  EXPECT_EQ(0, deaths);

  ClassLinkList2<Item> list(1);
  list.InsertAfter(new Item(1, &deaths));
  list.RemoveAll(1);
  EXPECT_EQ(1, deaths);
  list.InsertAfter(&a);
  list.RemoveAll(0);
  EXPECT_EQ(1, deaths);
  EXPECT_EQ(1, list.GetOwnsItems()) << "RemoveAll keeps the flag";
  EXPECT_EQ(nullptr, list.GetFirst());
  EXPECT_EQ(0, list.GetSize());
}

// Items that take themselves out of the list when they die, as the live
// control list does, may be owned by it too.
TEST(ClassLinkList2, ItemsMayLeaveTheListFromTheirDestructor) {
  struct SelfRemoving {
    explicit SelfRemoving(ClassLinkList2<SelfRemoving>* l) : list(l) { list->InsertAfter(this); }
    ~SelfRemoving() { removed = list->RemoveItem(this, 0); }
    ClassLinkList2<SelfRemoving>* list;
    int removed = -1;
  };
  {
    ClassLinkList2<SelfRemoving> list(1);
    new SelfRemoving(&list);
    new SelfRemoving(&list);
    SelfRemoving* first = list.GetFirst();
    list.Remove(list.FindNode(first), 1);
    EXPECT_EQ(1, list.GetSize());
  }  // the second one dies with the list
  ClassLinkList2<SelfRemoving> list;
  delete new SelfRemoving(&list);
  EXPECT_EQ(0, list.GetSize());
}

namespace {

// Ordered by the tens only, so that items of equal rank show whether they
// kept their order.
struct Ranked {
  explicit Ranked(int v) : value(v) {}
  int Compare(const Ranked& other) const { return value / 10 - other.value / 10; }
  int value;
};

TEST(ClassLinkList2Test, SortOrdersByCompareAndKeepsEqualItemsInOrder) {
  const std::vector<std::vector<int>> rows = {
      {},
      {5},
      {90, 80, 70, 60, 50, 40, 30, 20, 10},                      // nine: small lists
      {91, 12, 85, 37, 64, 20, 58, 73, 46, 1, 99, 33},          // more than nine
      {31, 30, 12, 11, 10, 34, 33, 32, 21, 20, 22, 13, 35, 23},  // many equal ranks
  };
  for (const auto& values : rows) {
    SCOPED_TRACE(values.size());
    ClassLinkList2<Ranked> list(1);
    std::vector<Ranked*> items;
    for (int v : values) items.push_back(list.InsertAfter(new Ranked(v)));
    list.Sort();
    std::vector<int> expected = values;
    std::stable_sort(expected.begin(), expected.end(), [](int a, int b) { return a / 10 < b / 10; });
    std::vector<int> forward, backward;
    for (auto* node = list.GetHeadNode(); node; node = node->pNext) forward.push_back(node->pItem->value);
    for (auto* node = list.GetTailNode(); node; node = node->pPrev) backward.insert(backward.begin(), node->pItem->value);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(list.GetSize(), static_cast<int>(values.size()));
  }
}

}  // namespace
