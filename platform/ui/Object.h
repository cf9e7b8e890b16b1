#pragma once
// CObject, the root of the framework's objects, and CRuntimeClass, which
// names a class and makes objects of it where code holds only the class:
// a frame creating its view, a set view creating its tabs.
//
//   const CRuntimeClass* cls = RUNTIME_CLASS(CMyView);
//   CObject* object = cls->CreateObject();   // a new CMyView
//   object->IsKindOf(RUNTIME_CLASS(CView));  // TRUE

#include <string>
#include <type_traits>
#include <typeinfo>

#include "platform/win32/WinTypes.h"

class CObject;

struct CRuntimeClass {
  // The class's name as the compiler spells it, e.g. "CMyView".
  const char* m_lpszClassName;
  // Null for a class that cannot be made without arguments.
  CObject* (*m_pfnCreateObject)();
  bool (*m_pfnIsInstance)(const CObject* object);

  // A new object of the class, owned by the caller; null when the class
  // cannot be made.
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

  // The one record of class T.
  template <class T>
  static const CRuntimeClass* Of();

 private:
  static const char* Name(const std::type_info& type);
};

class CObject {
 public:
  virtual ~CObject() = default;
  // TRUE when this object is of the class or of a class derived from it.
  BOOL IsKindOf(const CRuntimeClass* cls) const { return cls && cls->m_pfnIsInstance(this); }
};

template <class T>
const CRuntimeClass* CRuntimeClass::Of() {
  static const CRuntimeClass record{
      Name(typeid(T)),
      []() -> CObject* {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) return new T();
        else return nullptr;
      },
      [](const CObject* object) { return dynamic_cast<const T*>(object) != nullptr; }};
  return &record;
}

#define RUNTIME_CLASS(class_name) (CRuntimeClass::Of<class_name>())
