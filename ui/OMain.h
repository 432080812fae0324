#pragma once
// TfrmOEMain: the wizard window. Pages of a QStackedWidget named "Welcome",
// "OutlookChoose", "Options", "Options2" and "Processing"; the window as the
// worker threads see it (TExtractWindow); settings kept in the registry.
#include "core/Window.h"
#include "platform/os/Registry.h"
#include "support/Lines.h"
#include "ui/QtDispatcher.h"
#include "ui/QtFolderTree.h"
#include "ui/UiServices.h"
#include "ui/WizardSources.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;

namespace velmora {

class TfrmOEProgress;
class TCatalog;

class TfrmOEMain final : public QWidget, public TExtractWindow {
    Q_OBJECT
public:
    // fillDelayMs: the pause before a folder-tree fill starts its thread.
    TfrmOEMain(TRegistry& registry, TUiServices& services, QWidget* parent = nullptr, int fillDelayMs = 1000);
    ~TfrmOEMain() override;

    // Window state.
    std::string StoreKindName;
    TStringList RunIncludeExts;
    TStringList RunExcludeExts;
    std::string LastFindText;

    // Pages and bottom bar.
    QStackedWidget* pgcMain = nullptr;
    QPushButton* btAbout = nullptr;
    QPushButton* btHelp = nullptr;
    QPushButton* btToTray = nullptr;
    QPushButton* btBack = nullptr;
    QPushButton* btNext = nullptr;
    QPushButton* btCancel = nullptr;
    QLabel* imgStrip = nullptr;
    QMenu* pmnuHelp = nullptr;
    QSystemTrayIcon* ctrayApps = nullptr;

    // "Welcome".
    QLabel* lbWelcome = nullptr;
    QRadioButton* rbWindowsMail = nullptr;
    QRadioButton* rbOutlook = nullptr;
    QLineEdit* txtStoreLocation = nullptr;
    QPushButton* btStoreLocation = nullptr;
    QLabel* lbStoreKinds = nullptr;
    QLineEdit* txtPstFiles = nullptr;
    QPushButton* btPstFiles = nullptr;
    QCheckBox* cbGetEmbbededImages = nullptr;
    QCheckBox* cbGetEmails = nullptr;
    QPushButton* btViewEmails = nullptr;
    // Processing page, after a run: the run's catalog rows as CSV in the user's
    // spreadsheet program.
    QPushButton* btOpenReport = nullptr;

    // "OutlookChoose".
    QTreeWidget* ElTreeOutLook = nullptr;
    QLabel* lbSelectedFolders = nullptr;
    QPushButton* btFolderSelectAll = nullptr;
    QPushButton* btFolderInverse = nullptr;
    QPushButton* btFolderUnselectAll = nullptr;
    QPushButton* btFind = nullptr;
    QPushButton* btFindNext = nullptr;

    // "Options".
    QCheckBox* cbUseDate = nullptr;
    QDateTimeEdit* dtpFrom = nullptr;
    QDateTimeEdit* dtpTo = nullptr;
    QRadioButton* rbAllDoc = nullptr;
    QRadioButton* rbSelectedDoc = nullptr;
    QListWidget* lbIncludeExtensions = nullptr;
    QListWidget* lbExcludeExtensions = nullptr;
    QPushButton* btIncludeExtAdd = nullptr;
    QPushButton* btIncludeExtEdit = nullptr;
    QPushButton* btIncludeExtDelete = nullptr;
    QPushButton* btExcludeExtAdd = nullptr;
    QPushButton* btExcludeExtEdit = nullptr;
    QPushButton* btExcludeExtDelete = nullptr;

    // "Options2".
    QLineEdit* txtOEDir = nullptr;
    QPushButton* btSaveDir = nullptr;
    QLineEdit* txtFilenameFormat = nullptr;
    QPushButton* btEditFileName = nullptr;
    QLineEdit* txtFileFormatPreview = nullptr;
    QLineEdit* txtWavFile = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* cbSkipDuplicates = nullptr;
    QCheckBox* cbPauseBetweenMessages = nullptr;
    QCheckBox* cbExtractNested = nullptr;
    // "Give saved files the date of their message"
    QCheckBox* cbFileTimes = nullptr;

    // Stored and restored, never shown.
    QLineEdit* txtOECustomFolder = nullptr;
    QRadioButton* rbOEChooseFolder = nullptr;
    QRadioButton* rbOEChooseProfile = nullptr;
    QComboBox* cmbSelector = nullptr;

    // "Processing".
    QLabel* lbOEStatus = nullptr;
    QLabel* aniImage = nullptr;
    QProgressBar* pbOE = nullptr;
    QTreeWidget* elTreeStatus = nullptr;
    QPlainTextEdit* txtLogs = nullptr;

    QTimer* tmrThreadCompletion = nullptr;
    QTimer* tmrOpenFolder = nullptr;
    QTimer* tmrAnimation = nullptr;

    // Navigation.
    QString CurrentPageName() const;
    // Shows the page of that name (any case); false when there is none.
    bool ShowPage(const QString& name);

    // Handlers.
    void btNextClick();
    void btBackClick();
    void btCancelClick();
    void btAboutClick();
    void btHelpClick();
    void btToTrayClick();
    void ctrayAppsClick();
    void pmnuItemHelpClick();
    void pmnuItemHelpReportaproblemClick();
    void pmnuItemHelpSendaSuggestionClick();
    void btViewEmailsClick();
    void ChooseStoreFolder();
    void ChooseStoreFile();
    void btPstFilesClick();

    void btFolderSelectAllClick();
    void btFolderInverseClick();
    void btFolderUnselectAllClick();
    void btFindClick();
    void btFindNextClick();
    void ElTreeOEDblClick();

    void btIncludeExtAddClick() { ExtAdd(true); }
    void btIncludeExtEditClick() { ExtEdit(true); }
    void btIncludeExtDeleteClick() { ExtDelete(true); }
    void btExcludeExtAddClick() { ExtAdd(false); }
    void btExcludeExtEditClick() { ExtEdit(false); }
    void btExcludeExtDeleteClick() { ExtDelete(false); }
    void btSaveDirClick();
    void Button2Click();
    void btEditFileNameClick();
    void txtFilenameFormatChange();

    void tmrThreadCompletionTimer();
    void tmrOpenFolderTimer();
    void elTreeStatusDblClick();
    // Writes the last run's rows to <destination>/.velmora/run-N.csv and opens it.
    void btOpenReportClick();
    void RunFinished();

    // Settings.
    void SaveProperties();
    void RestoreProperties();
    void InitExtensionLists();
    void LoadExtensionList(const QString& key, QListWidget& list);
    void SaveExtensionList(const QString& key, QListWidget& list);

    // Folder tree.
    bool FillOutlookFolderTree();
    bool FillWinMailFolderTree();
    void SaveOutlookFolderSelection();
    void SaveWinMailFolderSelection();
    bool AnyFolderTicked();
    void UpdateSelectedFoldersLabel();
    void ReleaseFolderTree();

    // Run.
    void BuildRunExtensionLists();
    void StartOutlookRun();
    void StartWinMailRun();
    // The Internet-message location the first start offers: the first that exists
    // of ~/Maildir, the default Thunderbird profile's "Local Folders", ~/mail.
    static QString DefaultInternetStoreLocation();
    // The .pst files of the Outlook field.
    std::vector<std::string> PstFiles() const;

    TfrmOEProgress* ProgressWindow() const { return progress_.get(); }
    bool InTray() const { return inTray_; }

    // TExtractWindow.
    TFolderTree& FolderTree() override { return *folderTree_; }
    void PostLogLine(const std::string& text) override;
    void PostStatusLine(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgressPosition(int position) override;
    void ShowFolderRow(int row) override;
    void UpdateFolderRow(int row, int total, int read, int saved, TFolderStatus status) override;
    void SetFolderRowState(int row, TFolderStatus status) override;
    void SetFolderRowSkipped(int row, int skipped) override;

protected:
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery

private:
    void BuildPages();
    QWidget* BuildWelcome();
    QWidget* BuildOutlookChoose();
    QWidget* BuildOptions();
    QWidget* BuildOptions2();
    QWidget* BuildProcessing();
    void FormCreate();
    void FormDestroy();
    void ShowHelpButton(bool help);
    bool FillFolderTree(bool outlook);
    void ErrorUnableToConnect(bool outlook);
    void StartRun(bool outlook);
    void WaitProcessing(int milliseconds);
    void ExtAdd(bool include);
    void ExtEdit(bool include);
    void ExtDelete(bool include);
    void SetAnimationFrame(int frame);
    void RestoreFromTray();
    void SelectFoundItem(QTreeWidgetItem* hit);
    QTreeWidgetItem* FindFrom(QTreeWidgetItem* start, bool includeStart) const;

    TRegistry& registry_;
    TUiServices& services_;
    int fillDelayMs_;
    TQtDispatcher dispatcher_;
    std::unique_ptr<TQtFolderTree> folderTree_;
    std::unique_ptr<TfrmOEProgress> progress_;
    std::unique_ptr<TWizardSource> runSource_;
    // The destination's catalog for the run, opened when the run is asked for,
    // and the run's id in it once the run has ended (0: none).
    std::shared_ptr<TCatalog> runCatalog_;
    std::int64_t reportRun_ = 0;
    std::vector<QPixmap> statusPictures_;
    std::vector<QPixmap> animationFrames_;
    int animationFrame_ = 0;
    bool inTray_ = false;
};

} // namespace velmora
