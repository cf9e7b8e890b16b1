// Runtime classes: making an object from its class, asking an object's
// kind, and classes that cannot be made.

#include "platform/ui/Object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Checks runtime class records against a small family of classes. Sparrow descends through Bird
// and Animal to CObject, while Named hangs directly off CObject, so it is no kin of Sparrow.
// Animal and Named also cover the two reasons why CreateObject returns null.
struct Animal : CObject {
  virtual int Legs() const = 0;
};
struct Bird : Animal {
  int Legs() const override { return 2; }
};
struct Sparrow : Bird {};
struct Named : CObject {
  explicit Named(int) {}
};

TEST(ObjectTest, ARuntimeClassMakesItsObjectsAndKnowsItsKin) {
  const CRuntimeClass* bird = RUNTIME_CLASS(Bird);
  EXPECT_EQ(bird, RUNTIME_CLASS(Bird)) << "one record per class";
  // Searches for the name as a part, since the stored one may carry more than the bare class name.
  EXPECT_NE(std::string(bird->m_lpszClassName).find("Bird"), std::string::npos);
  std::unique_ptr<CObject> made(bird->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(dynamic_cast<Bird*>(made.get())->Legs(), 2);

  Sparrow sparrow;
  const struct {
    const CRuntimeClass* cls;
    bool kind;
  } rows[] = {{RUNTIME_CLASS(Sparrow), true}, {RUNTIME_CLASS(Bird), true}, {RUNTIME_CLASS(Animal), true},
              {RUNTIME_CLASS(CObject), true},  {RUNTIME_CLASS(Named), false}, {nullptr, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cls ? r.cls->m_lpszClassName : "null");
    EXPECT_EQ(sparrow.IsKindOf(r.cls), r.kind);
  }
  EXPECT_EQ(RUNTIME_CLASS(Animal)->CreateObject(), nullptr) << "abstract";
  EXPECT_EQ(RUNTIME_CLASS(Named)->CreateObject(), nullptr) << "needs arguments";
}

}  // namespace
