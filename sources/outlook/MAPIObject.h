#pragma once
// The common base of the folder and message wrappers: one opened MAPI item, the
// wrapper it was opened through, and a copy of its entry identifier. Wrappers
// report success as booleans and never throw.
#include "platform/mapi/Mapi.h"
#include "sources/outlook/CString.h"

#include <cstdint>
#include <vector>

namespace velmora {

class CMAPIEx;

// The characters of a string property value, or null when the value is not text
// (a missing property comes back as PT_ERROR, never as a string).
const char* ValidText(const mapi::SPropValue* value);

// Kept as the root of the wrapper classes; it has no members of its own.
class CObject {
public:
    virtual ~CObject() = default;
};

class CMAPIObject : public CObject {
public:
    CMAPIObject() = default;
    ~CMAPIObject() override;
    CMAPIObject(const CMAPIObject&) = delete;
    CMAPIObject& operator=(const CMAPIObject&) = delete;

    // Opens the entry through the owner's session (best access), releasing the
    // item held before, so that one wrapper can serve as a cursor. On failure the
    // owner stays set and no item is open.
    virtual bool OpenItem(CMAPIEx* owner, mapi::ULONG cb, const mapi::BYTE* lpb);
    // Forgets the entry identifier, releases the item and clears the owner.
    virtual void ReleaseItem();
    // Saves the item's changes; with `close` the item is released afterwards,
    // otherwise it stays open for writing. False when no item is open.
    virtual bool CommitItem(bool close);
    // The property's text when it can be read and is text, else empty.
    virtual void ReadStringProperty(mapi::ULONG tag, CString& text);
    // Sets one 32-bit property; true on success.
    virtual bool WriteLongProperty(mapi::ULONG tag, mapi::LONG value);

    // Reads one property. The value (or null) goes to the caller. Returns MAPI's
    // result: anything but S_OK (including MAPI_W_ERRORS_RETURNED for a missing
    // property) means the property is missing. E_INVALIDARG without an open item.
    mapi::HRESULT ReadProperty(mapi::ULONG tag, mapi::MapiBuffer<mapi::SPropValue>& value);
    // Replaces the copy of the entry identifier (null: no identifier).
    void StoreEntryId(const mapi::SBinary* id);

    CMAPIEx* Owner() const { return m_owner; }
    bool IsOpen() const { return static_cast<bool>(m_propObject); }
    mapi::ULONG EntryIdSize() const { return static_cast<mapi::ULONG>(m_entryID.size()); }
    const mapi::BYTE* EntryIdBytes() const { return m_entryID.empty() ? nullptr : m_entryID.data(); }

protected:
    // Takes over the reference `item` carries.
    void TakeItem(CMAPIEx* owner, mapi::IMAPIProp* item);
    mapi::IMAPIProp* PropObject() const { return m_propObject.get(); }

private:
    CMAPIEx* m_owner = nullptr;
    mapi::MapiPtr<mapi::IMAPIProp> m_propObject;
    std::vector<mapi::BYTE> m_entryID;
};

} // namespace velmora
