/*
 * Wraps one MAPI session and the objects opened under it. MapiStartUp initialises the subsystem,
 * LogOnSession opens m_session, and SelectStore opens m_store from the session's store table. The
 * folder calls then open folders from that store with the flags SelectStore kept, and
 * m_currentFolder backs the root-subfolder calls. Teardown goes through EndSession, which the
 * destructor also calls; the static MapiShutDown is separate.
 */
#include "MAPIEx.h"

#include "MAPIFolder.h"

#include <cstring>

namespace velmora {

using namespace mapi;

CMAPIEx::CMAPIEx() = default;

CMAPIEx::~CMAPIEx()
{
    EndSession();
}

bool CMAPIEx::MapiStartUp()
{
    MAPIINIT_0 init{MAPI_INIT_VERSION, MAPI_MULTITHREAD_NOTIFICATIONS};
    return MAPIInitialize(&init) == S_OK;
}

void CMAPIEx::MapiShutDown()
{
    MAPIUninitialize();
}

bool CMAPIEx::LogOnSession(const char* profile)
{
    // The old session is released before the logon, so a failed logon leaves no session. Success
    // needs both S_OK and a non-null session.
    m_session.reset();
    return MAPILogonEx(0, profile, nullptr, MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_USE_DEFAULT,
                       m_session.put()) == S_OK &&
           m_session;
}

void CMAPIEx::EndSession()
{
    // Released in the reverse order of opening: the folder came from the store, and the store from
    // the session.
    m_currentFolder.reset();
    m_store.reset();
    m_session.reset();
}

bool CMAPIEx::QueryProfileName(CString& name)
{
    if (!m_session) return false;
    MapiPtr<IMAPITable> table;
    if (FAILED(m_session->GetStatusTable(0, table.put())) || !table) return false;
    const ULONG columns[] = {PR_DISPLAY_NAME_A, PR_RESOURCE_TYPE};
    const SPropTagArray array{2, columns};
    if (FAILED(table->SetColumns(&array, 0))) return false;
    // Rows are fetched one at a time. Rows with too few values or another resource type are
    // skipped, and running out of rows gives false.
    for (;;) {
        LPSRowSet raw = nullptr;
        const HRESULT hr = table->QueryRows(1, 0, &raw);
        RowSetPtr rows(raw);
        if (FAILED(hr) || !rows || rows->cRows == 0) return false;
        const SRow& row = rows->aRow[0];
        if (row.cValues < 2 || !row.lpProps) continue;
        const SPropValue& type = row.lpProps[1];
        if (type.ulPropTag != PR_RESOURCE_TYPE || type.Value.ul != MAPI_SUBSYSTEM) continue;
        if (const char* text = ValidText(&row.lpProps[0])) name = text;
        return true;
    }
}

bool CMAPIEx::SelectStore(const char* name, ULONG flags)
{
    if (!m_session) return false;
    // The flags are recorded before the search, so they change even when no store gets selected.
    m_storeOpenFlags = flags;
    MapiPtr<IMAPITable> table;
    if (FAILED(m_session->GetMsgStoresTable(0, table.put())) || !table) return false;
    const ULONG columns[] = {PR_DISPLAY_NAME_A, PR_ENTRYID, PR_DEFAULT_STORE};
    const SPropTagArray array{3, columns};
    if (FAILED(table->SetColumns(&array, 0))) return false;
    for (;;) {
        LPSRowSet raw = nullptr;
        const HRESULT hr = table->QueryRows(1, 0, &raw);
        RowSetPtr rows(raw);
        if (FAILED(hr) || !rows || rows->cRows != 1) return false;
        const SRow& row = rows->aRow[0];
        if (row.cValues < 3 || !row.lpProps) continue;
        bool match;
        // An empty name matches the first store in the table, since strstr finds an empty string
        // in any text.
        if (name) {
            const char* display = ValidText(&row.lpProps[0]);
            match = std::strstr(display ? display : "", name) != nullptr;
        } else {
            const SPropValue& isDefault = row.lpProps[2];
            match = isDefault.ulPropTag == PR_DEFAULT_STORE && isDefault.Value.b != 0;
        }
        if (!match) continue;
        const SPropValue& id = row.lpProps[1];
        // A matching row without an entry identifier ends the search instead of moving on to the
        // next store.
        if (id.ulPropTag != PR_ENTRYID) return false;
        m_store.reset();
        return SUCCEEDED(m_session->OpenMsgStore(0, id.Value.bin.cb, id.Value.bin.lpb, nullptr,
                                                 MDB_NO_DIALOG | MAPI_BEST_ACCESS, m_store.put())) &&
               m_store;
    }
}

std::unique_ptr<CMAPIFolder> CMAPIEx::OpenStoreFolderByTag(ULONG tag)
{
    if (!m_store) return nullptr;
    const ULONG tags[] = {tag};
    const SPropTagArray array{1, tags};
    ULONG count = 0;
    LPSPropValue raw = nullptr;
    const HRESULT hr = m_store->GetProps(&array, 0, &count, &raw);
    MapiBuffer<SPropValue> value(raw);
    // Only S_OK counts, so a warning with partial results is a failure. The property must also be
    // binary, as an entry identifier is.
    if (hr != S_OK || count < 1 || !value || PROP_TYPE(value->ulPropTag) != PT_BINARY) return nullptr;
    ULONG type = 0;
    MapiPtr<IUnknown> object;
    if (FAILED(m_store->OpenEntry(value->Value.bin.cb, value->Value.bin.lpb, nullptr, m_storeOpenFlags,
                                  &type, object.put())) ||
        !object)
        return nullptr;
    auto* folder = dynamic_cast<IMAPIFolder*>(object.get());
    if (!folder) return nullptr;
    // release stops object from dropping the reference when it leaves scope; the folder pointer is
    // handed to the new CMAPIFolder.
    object.release();
    return std::make_unique<CMAPIFolder>(this, folder, nullptr);
}

CMAPIFolder* CMAPIEx::KeepStoreFolderByTag(ULONG tag)
{
    std::unique_ptr<CMAPIFolder> folder = OpenStoreFolderByTag(tag);
    if (!folder) return nullptr;
    m_currentFolder = std::move(folder);
    return m_currentFolder.get();
}

CMAPIFolder* CMAPIEx::OpenIpmSubtree()
{
    return KeepStoreFolderByTag(PR_IPM_SUBTREE_ENTRYID);
}

IMAPITable* CMAPIEx::RootSubfolderTable()
{
    return m_currentFolder ? m_currentFolder->OpenSubfolderTable() : nullptr;
}

bool CMAPIEx::NextRootSubfolder(CMAPIFolder& folder, CString& name)
{
    return m_currentFolder && m_currentFolder->FetchNextSubfolder(folder, name);
}

bool CMAPIEx::ResolveSmtpAddress(ULONG cb, const BYTE* lpb, CString& address)
{
    if (!m_session) return false;
    MapiPtr<IAddrBook> book;
    if (FAILED(m_session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put())) || !book) return false;
    ULONG type = 0;
    MapiPtr<IUnknown> object;
    if (FAILED(book->OpenEntry(cb, lpb, nullptr, MAPI_BEST_ACCESS, &type, object.put())) || !object ||
        type != MAPI_MAILUSER)
        return false;
    auto* user = dynamic_cast<IMailUser*>(object.get());
    if (!user) return false;
    // The SMTP address is tried first. The first tag that GetProps returns with S_OK decides the
    // result, which is true even when that text is unreadable.
    for (const ULONG tag : {PR_SMTP_ADDRESS_A, PR_EMAIL_ADDRESS_A}) {
        const ULONG tags[] = {tag};
        const SPropTagArray array{1, tags};
        ULONG count = 0;
        LPSPropValue raw = nullptr;
        const HRESULT hr = user->GetProps(&array, 0, &count, &raw);
        MapiBuffer<SPropValue> value(raw);
        if (hr == S_OK && count >= 1 && value) {
            if (const char* text = ValidText(value.get())) address = text;
            return true;
        }
    }
    return false;
}

} // namespace velmora
