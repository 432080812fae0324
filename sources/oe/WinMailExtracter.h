#pragma once
// The worker thread of the Internet-message source. In folder-tree mode it fills
// the window's folder tree with the store's folders; in extraction mode it carries
// out one run of a job over the ticked folders: a log header, a counting pass that
// fills the "Total" column, then an extraction pass that hands every message of
// every ticked folder to the attachment saver, and the closing line.
#include "core/AddressHarvest.h"
#include "core/AttachmentSaver.h"
#include "core/DateWindow.h"
#include "core/ExtractionThread.h"
#include "core/RunHeader.h"
#include "core/OLThreadParam.h"
#include "platform/storens/StoreNamespace.h"
#include "sources/oe/MessageReadAhead.h"
#include "support/DateTime.h"
#include "support/IniFile.h"
#include "support/Lines.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class TWinMailMode { Extract, FolderTree };

// How the thread reaches the store: the store's location, and the two calls that
// prepare the thread and create the namespace object (replaceable, so that a test
// can make either fail).
struct TWinMailStore {
    storens::StoreSettings Settings;
    std::function<storens::HRESULT()> CoInitialize = storens::CoInitialize;
    std::function<storens::HRESULT(std::unique_ptr<storens::IStoreNamespace>&)> CoCreateInstance =
        storens::CreateStoreNamespace;
};

class TWinMailExtracter : public TExtractionThread {
public:
    // Built on the main thread, suspended. In extraction mode job must not be null;
    // the ticked items of the window's folder tree are read now, and the history
    // file is opened. In folder-tree mode job is ignored and nothing is prepared
    // besides dropping the tags left in the tree.
    TWinMailExtracter(TWinMailMode mode, const TOLThreadParam* job, TExtractWindow& window,
                      TMainThreadDispatcher& dispatcher, TWinMailStore store);
    ~TWinMailExtracter() override;

    const TWinMailMode Mode;
    std::string StoreName; // "Windows Mail" or "Outlook Express"
    bool IsWindowsMail = false;

    // The job's values (extraction mode).
    bool SkipPreviouslyExtracted = false;
    bool GetEmailAddresses = false;
    TStringList IncludeExtensions;
    TStringList ExcludeExtensions;
    bool ExtractAll = true;
    std::string FileNameFormat;
    std::string DestinationDir;
    bool DownloadEmbeddedImages = false;
    bool UseDateWindow = false;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;

    std::string BaseDir;
    std::string InternetDir;

    // One entry per ticked folder, index equal to the row of the status list.
    std::vector<storens::STOREFOLDERID> FolderIds;
    TStringList FolderNames;
    std::vector<int> FolderMessageCounts;
    std::vector<int> FolderSavedCounts;
    std::vector<int> FolderReadCounts;

    // How far the messages of a folder are read and parsed ahead of the saving;
    // a window of 0 messages reads each one when its turn comes. Set before Start.
    TMessageReadAhead::TLimits ReadAhead;

    // The history file, open from construction to destruction (extraction mode).
    bool HistoryReady = false;

    const TAttachmentSaver* Saver() const override { return saver_.get(); }
    // The run's addresses; null without GetEmailAddresses.
    const TAddressHarvest* Harvest() const override { return harvest_.get(); }

protected:
    void Execute() override;

private:
    enum class TWalkMode { Count, Extract };

    void FillFolderTree();
    void AddSubFolders(storens::IStoreNamespace& ns, TFolderTreeItem* parent,
                       storens::STOREFOLDERID folder, int depth);
    void Run();
    void ProcessStore();
    // parentPath: the parent's path in the store, levels separated by "\\"; "" at the top.
    long long WalkFolders(storens::IStoreNamespace& ns, TWalkMode mode,
                          storens::STOREFOLDERID parent, int depth, const std::string& parentPath = {});
    // count: the folder's message count from the walk, for failures before its
    // own properties are read; fullPath: its path in the store.
    void ExtractFolder(storens::IStoreNamespace& ns, storens::STOREFOLDERID folder, int count,
                       const std::string& fullPath);
    int RowOf(storens::STOREFOLDERID folder) const;
    storens::StoreSettings StoreSettingsWithStop();
    void PostBoth(const std::string& text);
    void SetProgressMaxTracked(int count);

    TWinMailStore store_;
    TDateWindow dateWindow_;
    // The run's addresses (with GetEmailAddresses).
    std::unique_ptr<TAddressHarvest> harvest_;
    std::unique_ptr<TAttachmentSaver> saver_;
    std::unique_ptr<TBiggerIniFile> history_;
    int progressMax_ = 0;
    // The status row of the folder being extracted, which the saver's failures count against.
    int currentRow_ = -1;
};


} // namespace velmora
