#pragma once
// The MAPI session of the Outlook source: start-up and shutdown of the subsystem,
// the logon, the open message store and the folder at the top of its folder
// tree. Every operation reports success as a boolean (or a null) and never throws.
#include "platform/mapi/Mapi.h"
#include "sources/outlook/CString.h"

#include <memory>

namespace velmora {

class CMAPIFolder;

class CMAPIEx {
public:
    // Flags of the store the Outlook source opens: read-write, no cached copy.
    static constexpr mapi::ULONG DefaultStoreFlags = mapi::MAPI_MODIFY | mapi::MAPI_NO_CACHE;

    CMAPIEx();
    // Ends the session (EndSession).
    ~CMAPIEx();
    CMAPIEx(const CMAPIEx&) = delete;
    CMAPIEx& operator=(const CMAPIEx&) = delete;

    // Starts MAPI for this process (multithreaded notifications); true on S_OK.
    // Each successful start needs one MapiShutDown.
    static bool MapiStartUp();
    static void MapiShutDown();

    // Logs on to `profile`, or to the default profile when it is null or empty.
    bool LogOnSession(const char* profile = nullptr);
    // Deletes the current folder and releases the store and the session. Safe to
    // call twice.
    void EndSession();

    // The name of the profile in use (the MAPI_SUBSYSTEM row of the status table).
    // False, with `name` unchanged, when there is no such row. True when the row
    // was found, even when its name was not readable (then `name` is unchanged).
    bool QueryProfileName(CString& name);
    // Opens a message store into the session: the first whose display name
    // contains `name` (case-sensitive), or with a null name the first marked as
    // the default store. `flags` are kept for opening folders. False, with the
    // previous store kept, when no store matches.
    bool SelectStore(const char* name, mapi::ULONG flags);

    // Opens the folder whose entry identifier is the store property `tag`; the
    // caller owns the result, null on failure.
    std::unique_ptr<CMAPIFolder> OpenStoreFolderByTag(mapi::ULONG tag);
    // The same, but the folder becomes the current folder (the previous one is
    // deleted); the result stays owned here. Null on failure, with the current
    // folder unchanged.
    CMAPIFolder* KeepStoreFolderByTag(mapi::ULONG tag);
    // The folder at the top of the store's visible folder tree, kept as the
    // current folder (PR_IPM_SUBTREE_ENTRYID).
    CMAPIFolder* OpenIpmSubtree();
    CMAPIFolder* CurrentFolder() const { return m_currentFolder.get(); }

    // The current folder's subfolder table, opened afresh; null when there is no
    // current folder or the table cannot be opened.
    mapi::IMAPITable* RootSubfolderTable();
    // The next subfolder of the current folder, with its display name; false at
    // the end, when the next subfolder cannot be opened, or without a current
    // folder.
    bool NextRootSubfolder(CMAPIFolder& folder, CString& name);

    // The e-mail address of an address-book entry: its SMTP address, else its
    // e-mail address. False, with `address` unchanged, when the entry cannot be
    // opened, is not a mail user, or has neither.
    bool ResolveSmtpAddress(mapi::ULONG cb, const mapi::BYTE* lpb, CString& address);

    mapi::IMAPISession* Session() const { return m_session.get(); }
    mapi::IMsgStore* Store() const { return m_store.get(); }
    mapi::ULONG StoreOpenFlags() const { return m_storeOpenFlags; }

private:
    mapi::MapiPtr<mapi::IMAPISession> m_session;
    mapi::MapiPtr<mapi::IMsgStore> m_store;
    mapi::ULONG m_storeOpenFlags = 0;
    std::unique_ptr<CMAPIFolder> m_currentFolder;
};

} // namespace velmora
