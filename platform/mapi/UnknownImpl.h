#pragma once
// The reference count every object of the mail-store layer carries. The
// count starts at 1 for the creator, who hands that reference out; the last
// Release deletes the object.

#include <atomic>

#include "platform/mapi/MAPIInterfaces.h"

template <class... Interfaces>
class CUnknownImpl : public Interfaces... {
 public:
  CUnknownImpl() = default;
  CUnknownImpl(const CUnknownImpl&) = delete;
  CUnknownImpl& operator=(const CUnknownImpl&) = delete;
  virtual ~CUnknownImpl() = default;

  ULONG AddRef() override { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_nRefs{1};
};

// Hands out `object` as the interface asked for, with a reference of its own.
template <class I, class T>
HRESULT HandOut(T* object, void** out) {
  I* face = object;
  face->AddRef();
  *out = face;
  return S_OK;
}

// An object whose properties can be read but not changed: every change is
// refused, and it copies itself nowhere.
template <class... Interfaces>
class CReadOnlyPropImpl : public CUnknownImpl<Interfaces...> {
 public:
  HRESULT SetProps(ULONG, SPropValue*, SPropProblemArray** problems) override {
    if (problems) *problems = nullptr;
    return MAPI_E_NO_ACCESS;
  }
  HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, IUnknown** object) override {
    if (object) *object = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
  HRESULT CopyTo(ULONG, LPCIID, SPropTagArray*, ULONG_PTR, void*, LPCIID, void*, ULONG,
                 SPropProblemArray** problems) override {
    if (problems) *problems = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
};
