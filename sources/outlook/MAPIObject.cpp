/*
 * Holds one opened MAPI item in a reference-counting pointer, together with its owner and a
 * private copy of its entry identifier. An item arrives through OpenItem, which first releases
 * through the virtual ReleaseItem so that derived wrappers clear their own state. It can also
 * arrive through TakeItem, which only overwrites the owner and the item. ReadProperty is the
 * single property read that the string readers build on.
 */
#include "MAPIObject.h"

#include "MAPIEx.h"

#include <new>

namespace velmora {

using namespace mapi;

const char* ValidText(const SPropValue* value)
{
    // Only PT_STRING8 values count as text. A PT_ERROR value for a missing property returns null.
    if (!value || PROP_TYPE(value->ulPropTag) != PT_STRING8) return nullptr;
    return value->Value.lpszA;
}

CMAPIObject::~CMAPIObject()
{
    CMAPIObject::ReleaseItem();
}

bool CMAPIObject::OpenItem(CMAPIEx* owner, ULONG cb, const BYTE* lpb)
{
    ReleaseItem();
    m_owner = owner;
    IMAPISession* session = owner ? owner->Session() : nullptr;
    if (!session) return false;
    ULONG type = 0;
    MapiPtr<IUnknown> object;
    if (FAILED(session->OpenEntry(cb, lpb, nullptr, MAPI_BEST_ACCESS, &type, object.put())) || !object)
        return false;
    auto* prop = dynamic_cast<IMAPIProp*>(object.get());
    if (!prop) return false;
    // Once the cast succeeds, the reference moves from object into m_propObject.
    object.release();
    m_propObject.reset(prop);
    const SBinary id{cb, const_cast<BYTE*>(lpb)};
    StoreEntryId(&id);
    return true;
}

void CMAPIObject::ReleaseItem()
{
    StoreEntryId(nullptr);
    m_propObject.reset();
    m_owner = nullptr;
}

bool CMAPIObject::CommitItem(bool close)
{
    if (!m_propObject) return false;
    // With close, the changes are saved without keeping the item open, and the item is released
    // even when saving failed. ok still reports how the save went.
    const bool ok = SUCCEEDED(m_propObject->SaveChanges(close ? 0 : KEEP_OPEN_READWRITE));
    if (close) ReleaseItem();
    return ok;
}

void CMAPIObject::ReadStringProperty(ULONG tag, CString& text)
{
    MapiBuffer<SPropValue> value;
    const char* s = ReadProperty(tag, value) == S_OK ? ValidText(value.get()) : nullptr;
    text = s ? s : "";
}

bool CMAPIObject::WriteLongProperty(ULONG tag, LONG value)
{
    if (!m_propObject) return false;
    SPropValue prop{};
    prop.ulPropTag = tag;
    prop.Value.l = value;
    return SUCCEEDED(m_propObject->SetProps(1, &prop));
}

HRESULT CMAPIObject::ReadProperty(ULONG tag, MapiBuffer<SPropValue>& value)
{
    value.reset();
    if (!m_propObject) return E_INVALIDARG;
    const ULONG tags[] = {tag};
    const SPropTagArray array{1, tags};
    ULONG count = 0;
    LPSPropValue props = nullptr;
    const HRESULT hr = m_propObject->GetProps(&array, 0, &count, &props);
    // The buffer is handed over even on failure, so whatever MAPI returned is still freed.
    value.reset(props);
    // A result without the one value asked for is as good as a missing property.
    if (hr == S_OK && (count < 1 || !props)) return MAPI_E_NOT_FOUND;
    return hr;
}

void CMAPIObject::StoreEntryId(const SBinary* id)
{
    m_entryID.clear();
    // shrink_to_fit frees the previous identifier's memory, not just its size.
    m_entryID.shrink_to_fit();
    if (!id || id->cb == 0 || !id->lpb) return;
    try {
        m_entryID.assign(id->lpb, id->lpb + id->cb);
    } catch (const std::bad_alloc&) {
        m_entryID.clear(); // an item without an identifier stays usable
    }
}

void CMAPIObject::TakeItem(CMAPIEx* owner, IMAPIProp* item)
{
    m_owner = owner;
    m_propObject.reset(item);
}

} // namespace velmora
