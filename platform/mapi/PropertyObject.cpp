/*
 * Presents a CPropertyList through the MAPI property and attachment interfaces. The save function
 * decides whether the object is writable: without one, SetProps and SaveChanges return
 * MAPI_E_NO_ACCESS and QueryInterface does not offer IID_IAttachment. Changes gather in the
 * object's own list and reach the owner only through SaveChanges.
 */
#include "platform/mapi/PropertyObject.h"

#include <vector>

#include "platform/mapi/MAPIFunctions.h"

HRESULT CPropertyObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMAPIProp) ||
      (m_save && IsEqualGUID(iid, IID_IAttachment)))
    return HandOut<IAttach>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CPropertyObject::GetProps(SPropTagArray* tags, ULONG, ULONG* count, SPropValue** values) {
  return m_properties.GetProps(tags, count, values);
}

HRESULT CPropertyObject::SetProps(ULONG count, SPropValue* values, SPropProblemArray** problems) {
  if (problems) *problems = nullptr;
  if (!m_save) return MAPI_E_NO_ACCESS;
  if (count && !values) return MAPI_E_INVALID_PARAMETER;
  for (ULONG i = 0; i < count; ++i) m_properties.Set(values[i]);
  return S_OK;
}

HRESULT CPropertyObject::OpenProperty(ULONG, LPCIID, ULONG, ULONG, IUnknown** object) {
  if (object) *object = nullptr;
  return MAPI_E_NO_SUPPORT;
}

HRESULT CPropertyObject::SaveChanges(ULONG) { return m_save ? m_save(m_properties) : MAPI_E_NO_ACCESS; }

HRESULT CPropertyObject::CopyTo(ULONG, LPCIID, SPropTagArray* excludeProps, ULONG_PTR, void*, LPCIID, void* destination,
                                ULONG, SPropProblemArray** problems) {
  if (problems) *problems = nullptr;
  if (!destination) return MAPI_E_INVALID_PARAMETER;
  ULONG count = 0;
  SPropValue* values = nullptr;
  HRESULT hr = m_properties.GetProps(nullptr, &count, &values);
  if (FAILED(hr)) return hr;
  std::vector<SPropValue> kept;
  for (ULONG i = 0; i < count; ++i) {
    bool excluded = false;
    // Compares ids only, so an exclusion given in one string width also removes a value stored in
    // the other.
    for (ULONG j = 0; excludeProps && j < excludeProps->cValues; ++j)
      excluded |= PROP_ID(excludeProps->aulPropTag[j]) == PROP_ID(values[i].ulPropTag);
    if (!excluded) kept.push_back(values[i]);
  }
  // The kept entries are shallow copies whose pointers still lead into the `values` block, so that
  // block can be freed only after the destination has taken them.
  hr = static_cast<IMAPIProp*>(destination)->SetProps(static_cast<ULONG>(kept.size()), kept.data(), nullptr);
  MAPIFreeBuffer(values);
  return hr;
}
