#pragma once
// A cursor over one folder's subfolders and messages. Its tables are opened on
// demand and only move forward; reopening a table starts over. One wrapper can be
// bound to folder after folder.
#include "platform/mapi/Mapi.h"
#include "sources/outlook/CString.h"
#include "sources/outlook/MAPIObject.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

class CMAPIMessage;

class CMAPIFolder : public CMAPIObject {
public:
    CMAPIFolder() = default;
    // Binds at once (BindFolder); takes over the reference `folder` carries.
    CMAPIFolder(CMAPIEx* owner, mapi::IMAPIFolder* folder, const char* name);
    ~CMAPIFolder() override;

    // Releases what the wrapper held, then takes `folder` (and its reference). A
    // name replaces the folder's name; null keeps the one held. The entry
    // identifier is read from the folder (none when it cannot be read).
    void BindFolder(CMAPIEx* owner, mapi::IMAPIFolder* folder, const char* name);
    // The display name as the parent's subfolder table gave it; empty for a folder
    // opened through a store property.
    const char* FolderName() const { return m_name.c_str(); }

    // Opens the subfolder table afresh (display name, entry identifier). The table
    // stays owned here; null when it cannot be opened.
    mapi::IMAPITable* OpenSubfolderTable();
    // Opens the message table afresh (message flags, entry identifier).
    mapi::IMAPITable* OpenMessageTable();
    // Rows of the message table; -1 when it is not open or cannot be counted.
    int MessageCount();
    // Opens the next message of the message table into `message`. False at the
    // end of the table and when the message cannot be opened; with `unreadOnly`,
    // messages already read are passed over.
    bool FetchNextMessage(CMAPIMessage& message, bool unreadOnly);
    // What FetchNextMessageIf did with the next row of the message table.
    enum class TFetch { Opened, PassedOver, Failed };
    // Hands `take` the next row's delivery time, else its submit time, in
    // seconds since the Unix epoch (none when the row has neither); a row it
    // refuses is passed over without opening its message. Failed at the end of the
    // table and when the message cannot be opened, as FetchNextMessage.
    TFetch FetchNextMessageIf(CMAPIMessage& message,
                              const std::function<bool(std::optional<std::int64_t>)>& take);
    // Opens the next subfolder into `folder`; its display name goes to `name`
    // when readable (otherwise `name` keeps its content). False at the end of the
    // table and when the subfolder cannot be opened.
    bool FetchNextSubfolder(CMAPIFolder& folder, CString& name);

    void ReleaseItem() override;

private:
    mapi::IMAPIFolder* Folder() const;
    mapi::IMAPITable* OpenTable(mapi::MapiPtr<mapi::IMAPITable>& slot, bool contents);

    mapi::MapiPtr<mapi::IMAPITable> m_subfolderTable;
    mapi::MapiPtr<mapi::IMAPITable> m_messageTable;
    CString m_name;
};

} // namespace velmora
