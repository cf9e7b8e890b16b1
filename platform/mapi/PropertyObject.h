#pragma once
// CPropertyObject: an object that is only its properties: an address-book
// entry, or an attachment of a message. A writable one hands its properties
// to its owner on SaveChanges.

#include <functional>

#include "platform/mapi/PropertyList.h"
#include "platform/mapi/UnknownImpl.h"

class CPropertyObject : public CUnknownImpl<IAttach> {
 public:
  typedef std::function<HRESULT(const CPropertyList&)> SaveFunction;

  explicit CPropertyObject(CPropertyList properties, SaveFunction save = nullptr)
      : m_properties(std::move(properties)), m_save(std::move(save)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetProps(SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) override;
  HRESULT SetProps(ULONG count, SPropValue* values, SPropProblemArray** problems) override;
  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, IUnknown** object) override;
  HRESULT SaveChanges(ULONG flags) override;
  HRESULT CopyTo(ULONG excludeIidCount, LPCIID excludeIids, SPropTagArray* excludeProps, ULONG_PTR uiParam,
                 void* progress, LPCIID destinationIid, void* destination, ULONG flags,
                 SPropProblemArray** problems) override;

 private:
  CPropertyList m_properties;
  SaveFunction m_save;
};
