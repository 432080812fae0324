/*
 * Wraps one MAPI folder and walks its subfolder (hierarchy) and message (contents) tables one row
 * at a time. OpenTable fixes each table's columns, and the fetch methods read rows by those column
 * positions, so the two must change together. A table must be opened before its fetches, which
 * otherwise return false or Failed. Each fetch consumes one row, so a walk only moves forward
 * until the table is reopened. Rebinding or releasing the folder drops both tables.
 */
#include "MAPIFolder.h"

#include "MAPIEx.h"
#include "MAPIMessage.h"

namespace velmora {

using namespace mapi;

namespace {

// The message table's columns; the times decide a run's date window unopened.
constexpr ULONG kFlagsColumn = 0, kEntryIdColumn = 1, kDeliveryColumn = 2, kSubmitColumn = 3;

// Turns a row's FILETIME into Unix seconds, or none when the column carries another tag. Example:
// ticks of unixDelta plus 25,000,000 give delta 25,000,000 and 2 seconds. A delta of -5 gives -((5
// + 9999999) / 10000000) = -1, not the 0 that truncation would give.
std::optional<std::int64_t> UnixOfSystime(const SPropValue& value, ULONG tag)
{
    if (value.ulPropTag != tag) return std::nullopt; // PT_ERROR: the row has none
    constexpr std::uint64_t unixDelta = 116444736000000000ull; // 1601 to 1970 in 100 ns ticks
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(value.Value.ft.dwHighDateTime) << 32) | value.Value.ft.dwLowDateTime;
    if (ticks > 0x7FFFFFFFFFFFFFFFull) return std::nullopt; // far beyond any date
    const std::int64_t delta = static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(unixDelta);
    // Floor division keeps times before 1970 on the right day.
    return delta >= 0 ? delta / 10000000 : -((-delta + 9999999) / 10000000);
}

} // namespace

CMAPIFolder::CMAPIFolder(CMAPIEx* owner, IMAPIFolder* folder, const char* name)
{
    BindFolder(owner, folder, name);
}

CMAPIFolder::~CMAPIFolder()
{
    // Drops both tables before the base class releases the folder they were opened from.
    CMAPIFolder::ReleaseItem();
}

void CMAPIFolder::BindFolder(CMAPIEx* owner, IMAPIFolder* folder, const char* name)
{
    // This class's ReleaseItem runs first and resets both tables, so no table of the previous
    // folder outlives the rebinding.
    ReleaseItem();
    TakeItem(owner, folder);
    if (name) m_name = name;
    MapiBuffer<SPropValue> id;
    // The identifier is read from the folder itself. A failed read or a non-binary value stores
    // none rather than keeping the old one.
    if (ReadProperty(PR_ENTRYID, id) == S_OK && id && PROP_TYPE(id->ulPropTag) == PT_BINARY)
        StoreEntryId(&id->Value.bin);
    else
        StoreEntryId(nullptr);
}

void CMAPIFolder::ReleaseItem()
{
    m_subfolderTable.reset();
    m_messageTable.reset();
    CMAPIObject::ReleaseItem();
}

IMAPIFolder* CMAPIFolder::Folder() const
{
    // Null when nothing is open or the held item is not a folder.
    return dynamic_cast<IMAPIFolder*>(PropObject());
}

IMAPITable* CMAPIFolder::OpenTable(MapiPtr<IMAPITable>& slot, bool contents)
{
    // Resetting first means a failed open leaves the slot empty instead of holding the old table.
    slot.reset();
    IMAPIFolder* folder = Folder();
    if (!folder) return nullptr;
    const HRESULT hr = contents ? folder->GetContentsTable(0, slot.put()) : folder->GetHierarchyTable(0, slot.put());
    if (FAILED(hr) || !slot) {
        slot.reset();
        return nullptr;
    }
    static constexpr ULONG subfolderColumns[] = {PR_DISPLAY_NAME_A, PR_ENTRYID};
    static constexpr ULONG messageColumns[] = {PR_MESSAGE_FLAGS, PR_ENTRYID, PR_MESSAGE_DELIVERY_TIME,
                                               PR_CLIENT_SUBMIT_TIME};
    // kFlagsColumn to kSubmitColumn, and the subfolder fetch's indexes 0 and 1, rely on this
    // column order.
    const SPropTagArray columns = contents ? SPropTagArray{4, messageColumns} : SPropTagArray{2, subfolderColumns};
    // A list whose size cannot be read is damaged, not empty.
    ULONG rows = 0;
    if (FAILED(slot->SetColumns(&columns, 0)) || FAILED(slot->GetRowCount(0, &rows))) {
        slot.reset();
        return nullptr;
    }
    return slot.get();
}

IMAPITable* CMAPIFolder::OpenSubfolderTable()
{
    return OpenTable(m_subfolderTable, false);
}

IMAPITable* CMAPIFolder::OpenMessageTable()
{
    return OpenTable(m_messageTable, true);
}

int CMAPIFolder::MessageCount()
{
    if (!m_messageTable) return -1;
    ULONG count = 0;
    if (FAILED(m_messageTable->GetRowCount(0, &count))) return -1;
    // Counts above INT_MAX are clamped, so a huge table reports 2147483647 rather than a negative
    // number.
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(count);
}

bool CMAPIFolder::FetchNextMessage(CMAPIMessage& message, bool unreadOnly)
{
    if (!m_messageTable) return false;
    // Each pass consumes one row. With unreadOnly, read rows are skipped, and a row whose flags
    // column is missing counts as unread.
    for (;;) {
        LPSRowSet raw = nullptr;
        const HRESULT hr = m_messageTable->QueryRows(1, 0, &raw);
        RowSetPtr rows(raw);
        if (FAILED(hr) || !rows || rows->cRows == 0) return false;
        const SRow& row = rows->aRow[0];
        if (row.cValues < 2 || !row.lpProps) return false;
        const SPropValue& flags = row.lpProps[kFlagsColumn];
        if (unreadOnly && flags.ulPropTag == PR_MESSAGE_FLAGS && (flags.Value.ul & MSGFLAG_READ)) continue;
        const SPropValue& id = row.lpProps[kEntryIdColumn];
        // A row without an entry identifier ends the walk with false, as the end of the table
        // does.
        if (id.ulPropTag != PR_ENTRYID) return false;
        return message.OpenItem(Owner(), id.Value.bin.cb, id.Value.bin.lpb);
    }
}

CMAPIFolder::TFetch CMAPIFolder::FetchNextMessageIf(CMAPIMessage& message,
                                                    const std::function<bool(std::optional<std::int64_t>)>& take)
{
    if (!m_messageTable) return TFetch::Failed;
    LPSRowSet raw = nullptr;
    const HRESULT hr = m_messageTable->QueryRows(1, 0, &raw);
    RowSetPtr rows(raw);
    if (FAILED(hr) || !rows || rows->cRows == 0) return TFetch::Failed;
    const SRow& row = rows->aRow[0];
    if (row.cValues < 2 || !row.lpProps) return TFetch::Failed;
    std::optional<std::int64_t> when;
    // Rows with fewer than four values give no time. The delivery time is preferred, and the
    // submit time fills in only when it is missing.
    if (row.cValues > kSubmitColumn) {
        when = UnixOfSystime(row.lpProps[kDeliveryColumn], PR_MESSAGE_DELIVERY_TIME);
        if (!when) when = UnixOfSystime(row.lpProps[kSubmitColumn], PR_CLIENT_SUBMIT_TIME);
    }
    // Without a predicate every row is opened. A refused row is already consumed, so the next call
    // moves on to the following row.
    if (take && !take(when)) return TFetch::PassedOver;
    const SPropValue& id = row.lpProps[kEntryIdColumn];
    if (id.ulPropTag != PR_ENTRYID) return TFetch::Failed;
    return message.OpenItem(Owner(), id.Value.bin.cb, id.Value.bin.lpb) ? TFetch::Opened : TFetch::Failed;
}

bool CMAPIFolder::FetchNextSubfolder(CMAPIFolder& folder, CString& name)
{
    if (!m_subfolderTable) return false;
    IMAPIFolder* self = Folder();
    if (!self) return false;
    LPSRowSet raw = nullptr;
    const HRESULT hr = m_subfolderTable->QueryRows(1, 0, &raw);
    RowSetPtr rows(raw);
    if (FAILED(hr) || !rows || rows->cRows == 0) return false;
    const SRow& row = rows->aRow[0];
    if (row.cValues < 2 || !row.lpProps) return false;
    const SPropValue& id = row.lpProps[1];
    if (id.ulPropTag != PR_ENTRYID) return false;
    ULONG type = 0;
    MapiPtr<IUnknown> object;
    // The subfolder is opened through this folder, with MAPI_MODIFY rather than best access.
    if (FAILED(self->OpenEntry(id.Value.bin.cb, id.Value.bin.lpb, nullptr, MAPI_MODIFY, &type, object.put())) ||
        !object)
        return false;
    auto* subfolder = dynamic_cast<IMAPIFolder*>(object.get());
    if (!subfolder) return false;
    // The reference now belongs to subfolder, which BindFolder hands to the child wrapper.
    // Releasing it here keeps object from dropping it.
    object.release();
    // When the name column is unreadable, name keeps its earlier content, and that text becomes
    // the child's folder name.
    if (const char* text = ValidText(&row.lpProps[0])) name = text;
    folder.BindFolder(Owner(), subfolder, name.c_str());
    return true;
}

} // namespace velmora
