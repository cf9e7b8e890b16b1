/*
 * Checks who owns the pointers in a CDynArray and when they are deleted, using elements that write
 * their id to a log as they die. The order of ids in the log shows which elements were deleted,
 * how often and in what sequence. Removal deletes only when its flag asks for it, while the
 * array's destructor deletes whatever is left. Locking suspends adding, removal and that final
 * deletion alike.
 */
#include "gui/DynArray.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Elements that log their own deletion.
struct Logged {
  // The destructor writes through this pointer, so the log has to outlive the element; each test
  // declares its log first for that reason.
  explicit Logged(int id, std::vector<int>* log) : id(id), log(log) {}
  virtual ~Logged() { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

struct Derived : Logged {
  Derived(int id, std::vector<int>* log, bool* derivedGone) : Logged(id, log), gone(derivedGone) {}
  ~Derived() override { *gone = true; }
  bool* gone;
};

using LoggedArray = CTypedPtrArray<CDynArray, Logged*>;

TEST(DynArrayTest, RemoveAllDeletesEachElementOnceInOrderOrNone) {
  std::vector<int> log;
  // This element lives on the stack, so the array may only let go of it with FALSE; its own entry,
  // 9, is logged after the last check.
  Logged kept(9, &log);
  {
    LoggedArray array;
    array.Add(&kept);
    array.RemoveAll(FALSE);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_TRUE(log.empty()) << "without deletion the elements live on";

    EXPECT_EQ(array.Add(new Logged(1, &log)), 0);
    // A null takes a slot like any element, which is why the next Add returns index 2.
    array.Add(nullptr);
    EXPECT_EQ(array.Add(new Logged(2, &log)), 2);
    EXPECT_EQ(array.GetAt(1), nullptr);
    // The result is FALSE when the array was emptied and TRUE when a lock refused it, as the lock
    // test shows.
    EXPECT_FALSE(array.RemoveAll(TRUE));
    EXPECT_EQ(log, (std::vector<int>{1, 2})) << "null elements are skipped";
    EXPECT_TRUE(array.IsEmpty());
  }
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(DynArrayTest, DestructorDeletesThroughTheVirtualDestructor) {
  std::vector<int> log;
  bool derivedGone = false;
  {
    LoggedArray array;
    array.Add(new Logged(1, &log));
    // The array holds Logged pointers, so the flag is set only if deletion goes through the
    // virtual destructor.
    array.Add(new Derived(2, &log, &derivedGone));
    array.Add(new Logged(3, &log));
  }
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(derivedGone);
}

TEST(DynArrayTest, RemoveAtDeletesWhenAskedAndShiftsTheRest) {
  std::vector<int> log;
  LoggedArray array;
  for (int id = 1; id <= 4; ++id) array.Add(new Logged(id, &log));
  array.RemoveAt(1, TRUE);
  EXPECT_EQ(log, std::vector<int>{2});
  // With 2 gone the array holds 1, 3, 4, so index 1 is now element 3.
  Logged* third = array[1];
  array.RemoveAt(1, FALSE);
  EXPECT_EQ(log, std::vector<int>{2});
  // Removal without deletion leaves the element to the caller, who has to free it.
  delete third;
  ASSERT_EQ(array.GetSize(), 2);
  EXPECT_EQ(array[0]->id, 1);
  EXPECT_EQ(array[1]->id, 4);
  EXPECT_THROW(array.RemoveAt(2, TRUE), std::out_of_range);
  EXPECT_THROW(array.GetAt(-1), std::out_of_range);
}

TEST(DynArrayTest, LockFreezesTheContents) {
  std::vector<int> log;
  Logged* element = new Logged(1, &log);
  {
    LoggedArray array;
    array.Add(element);
    array.SetLocked(TRUE);
    EXPECT_TRUE(array.IsLocked());
    // Declared after the array, so it dies first at the end of the block and logs the 2 expected
    // below.
    Logged refused(2, &log);
    EXPECT_EQ(array.Add(&refused), -1);
    EXPECT_EQ(array.GetSize(), 1);
    array.RemoveAt(0, TRUE);
    EXPECT_TRUE(array.RemoveAll(TRUE));
    EXPECT_EQ(array.GetSize(), 1);
    EXPECT_TRUE(log.empty());
    array.SetLocked(FALSE);
    EXPECT_EQ(array.Add(new Logged(3, &log)), 1);
    array.RemoveAt(1, TRUE);
    EXPECT_EQ(log, std::vector<int>{3});
    // Locked again so that the destructor spares the element, which the test then deletes itself.
    array.SetLocked(TRUE);
  }
  EXPECT_EQ(log, (std::vector<int>{3, 2})) << "a locked array leaves its elements alive when destroyed";
  delete element;
}

}  // namespace
