// The wizard driven by code on the offscreen platform: start-up and settings,
// page flow, folder ticks, extension lists, the format dialog, the small windows,
// runs over the sample store and an Outlook file, and closing during a run.
#include "../common/ScratchDir.h"
#include "ScriptedServices.h"

#include "core/Catalog.h"
#include "core/FileNameFormat.h"
#include "platform/os/Registry.h"
#include "support/DateTime.h"
#include "support/FormatSettings.h"
#include "ui/Application.h"
#include "ui/OEditFileFormat.h"
#include "ui/OEmails.h"
#include "ui/OMain.h"
#include "ui/OProgForm.h"
#include "ui/Product.h"
#include "ui/QtDispatcher.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace velmora;
using velmora::test::ScratchDir;
using velmora::test::TScriptedServices;
namespace fs = std::filesystem;

namespace {

// The sample store in the source tree; the folder tests below expect its seven folders.
const QString SampleStore = QStringLiteral(VELMORA_SOURCE_DIR "/samples/store");
// An optional Outlook file; the tests that need it skip when it is absent.
const QString OutlookFile = QStringLiteral(VELMORA_CORPUS_DIR "/pst/hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst");

// Drops the & mnemonic marks, so a caption such as &Next > compares as Next >.
QString Shown(const QPushButton* b) { return b->text().remove('&'); }

// One string per column; status rows are compared this way and printed on failure.
QStringList RowTexts(QTreeWidgetItem* row)
{
    QStringList texts;
    for (int c = 0; c < row->columnCount(); ++c) texts << row->text(c);
    return texts;
}

// Walks the tree in pre-order and returns the first item whose first column equals text exactly,
// or nullptr.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text) return *it;
    return nullptr;
}

// Entry texts in list order.
QStringList ListTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// Regular files below dir, as paths relative to it; a missing dir or an iteration error ends the
// walk with what was found so far.
std::vector<fs::path> FilesBelow(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), dir));
    return files;
}

} // namespace

// Qt Test runs each private slot in turn, with init before it and cleanup after it. Every test
// therefore starts with fresh scratch folders, environment and scripted services, and builds its
// window through Start.
class WizardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchDir> scratch_;
    // services_ outlives Restart, so scripted answers and records carry across a restart within
    // one test.
    std::unique_ptr<TScriptedServices> services_;
    std::unique_ptr<TRegistry> registry_;
    // The window holds references to the registry and the services, so Restart and cleanup reset
    // it before them, and members are destroyed in reverse order as well.
    std::unique_ptr<TfrmOEMain> window_;

    // A path inside the scratch folder, as a QString for the widgets.
    QString Path(const char* relative) const { return QString::fromStdString(*scratch_ / relative); }
    // Lies under the folder that init points XDG_CONFIG_HOME at, so each test starts with no
    // stored settings.
    std::string RegistryFile() const { return *scratch_ / "config/Velmora/registry.ini"; }

    // Builds the registry from the file, then the window over it; the window reads its settings
    // when built, as the restart tests show.
    TfrmOEMain& Start()
    {
        registry_ = std::make_unique<TRegistry>(RegistryFile());
        window_ = std::make_unique<TfrmOEMain>(*registry_, *services_, nullptr, 0);
        window_->show();
        return *window_;
    }
    // Destroying the old window stores its list edits (see listEditsAreStoredWhenTheWindowCloses);
    // the registry is then closed, and both are rebuilt from the same file.
    TfrmOEMain& Restart()
    {
        window_.reset();
        registry_.reset();
        return Start();
    }
    // Next on "Welcome" over a store, landing on the folder page.
    void OpenStore(TfrmOEMain& w, const QString& location, bool outlook = false)
    {
        (outlook ? w.rbOutlook : w.rbWindowsMail)->setChecked(true);
        (outlook ? w.txtPstFiles : w.txtStoreLocation)->setText(location);
        // Both store kinds land on the page named OutlookChoose; a mismatch marks the test failed.
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("OutlookChoose"));
    }
    void GoToOptions2(TfrmOEMain& w)
    {
        // From the folder page the first Next reaches Options, the second Options2.
        w.btNextClick();
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("Options2"));
    }
    // Polls with event processing for up to 300 seconds; a run that never ends fails the test.
    void WaitForRun(TfrmOEMain& w) { QTRY_VERIFY_WITH_TIMEOUT(!w.Running, 300000); }

private slots:
    void init()
    {
        scratch_ = std::make_unique<ScratchDir>("velmora-ui");
        for (const char* dir : {"home", "config", "data", "dest"}) fs::create_directories(*scratch_ / dir);
        // HOME and the XDG folders point into the scratch folder before any window exists, so
        // defaults such as the attachment folder and the store search land there.
        qputenv("HOME", Path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", Path("config").toUtf8());
        qputenv("XDG_DATA_HOME", Path("data").toUtf8());
        services_ = std::make_unique<TScriptedServices>();
    }

    void cleanup()
    {
        // A run still going is awaited first, so the worker does not outlive the window and the
        // folders it uses.
        if (window_ && window_->Running) WaitForRun(*window_);
        window_.reset();
        registry_.reset();
        services_.reset();
        scratch_.reset();
    }

    void firstStartWritesTheDefaults()
    {
        TfrmOEMain& w = Start();
        QCOMPARE(w.CurrentPageName(), QString("Welcome"));
        QVERIFY(w.rbWindowsMail->isChecked());
        QCOMPARE(w.rbWindowsMail->text(), QString("Windows Mail"));
        // The default destination lies below HOME.
        QCOMPARE(w.txtOEDir->text(), Path("home") + "/VelmoraAttachments");
        QCOMPARE(w.txtWavFile->text(), ResourceDir() + "/OnOK.WAV");
        QCOMPARE(w.lbWelcome->text(), "Welcome to " + ProductTitle);
        QVERIFY(!w.btBack->isEnabled());
        QVERIFY(w.btHelp->isVisibleTo(&w) && !w.btToTray->isVisibleTo(&w));
        // All default entries of both lists start ticked.
        QCOMPARE(w.lbIncludeExtensions->count(), 42);
        QCOMPARE(w.lbExcludeExtensions->count(), 20);
        for (QListWidget* list : {w.lbIncludeExtensions, w.lbExcludeExtensions})
            for (int i = 0; i < list->count(); ++i) QCOMPARE(list->item(i)->checkState(), Qt::Checked);

        TRegistry& reg = *registry_;
        // Paths are read with or without a leading backslash.
        QCOMPARE(reg.ReadStringPath("\\Software\\Velmora\\StartValue"), std::optional<std::string>("3.0"));
        QCOMPARE(reg.ReadStringPath("Software\\Velmora\\Options\\newValue"), std::optional<std::string>("y"));
        QCOMPARE(reg.ValueNames("Software\\Velmora\\Options\\IncludeExt").size(), std::size_t(41));
        QCOMPARE(reg.ReadInteger("Software\\Velmora\\Options\\IncludeExt", "TIFF"), std::optional<std::int32_t>(1));
        QCOMPARE(reg.ValueNames("Software\\Velmora\\Options\\ExcludeExt").size(), std::size_t(20));
        const std::vector<std::string> stored = reg.ValueNames("Software\\Velmora\\frmOEMain");
        const std::vector<std::string> fifteen = {
            "txtWavFile.Text", "txtOECustomFolder.Text", "txtOEDir.Text", "rbOutlook.Checked",
            "rbOEChooseFolder.Checked", "rbOEChooseProfile.Checked", "cmbSelector.ItemIndex",
            "cbSkipDuplicates.Checked", "cbGetEmails.Checked", "cbUseDate.Checked", "dtpFrom.Date", "dtpTo.Date",
            "cbGetEmbbededImages.Checked", "rbWindowsMail.Checked", "txtFilenameFormat.Text"};
        QVERIFY(stored.size() >= fifteen.size());
        // The first fifteen stored names come in this order; more may follow.
        QCOMPARE(std::vector<std::string>(stored.begin(), stored.begin() + 15), fifteen);
        // Check boxes are stored as the words TRUE and FALSE.
        QCOMPARE(reg.ReadString("Software\\Velmora\\frmOEMain", "rbWindowsMail.Checked"), std::optional<std::string>("TRUE"));
        QCOMPARE(reg.ReadString("Software\\Velmora\\frmOEMain", "rbOutlook.Checked"), std::optional<std::string>("FALSE"));
        QCOMPARE(reg.ReadString("Software\\Velmora\\frmOEMain", "txtFilenameFormat.Text"),
                 std::optional<std::string>("[FullFolderName]\\[OriginalFileName]"));
    }

    void secondStartKeepsTheUsersChoices()
    {
        {
            TfrmOEMain& w = Start();
            w.txtWavFile->setText("/my/own.wav");
            w.txtFilenameFormat->setText("[FolderName]-[OriginalFileName]");
            w.cbSkipDuplicates->setChecked(false);
            w.cbPauseBetweenMessages->setChecked(true);
            QVERIFY(w.cbExtractNested->isChecked()); // on unless the user says otherwise
            w.cbExtractNested->setChecked(false);
            w.rbSelectedDoc->setChecked(true);
            w.dtpFrom->setDateTime(QDateTime(QDate(2020, 2, 29), QTime(8, 7, 6)));
            w.txtStoreLocation->setText("/some/Maildir");
            w.txtPstFiles->setText("/a.pst;/b.pst");
            w.lbIncludeExtensions->clear();
            // The store location does not exist, so Next fails to open it, yet it has already
            // stored the properties.
            w.btNextClick(); // Next stores the properties (and fails to open the store)
        }
        TfrmOEMain& w = Restart();
        QCOMPARE(w.txtWavFile->text(), QString("/my/own.wav"));
        QCOMPARE(w.txtFilenameFormat->text(), QString("[FolderName]-[OriginalFileName]"));
        // The preview is rebuilt from the restored format at start.
        QCOMPARE(w.txtFileFormatPreview->text(),
                 QString::fromStdString(PreviewFileNameFormat("[FolderName]-[OriginalFileName]")));
        QVERIFY(!w.cbSkipDuplicates->isChecked());
        QVERIFY(w.cbPauseBetweenMessages->isChecked());
        QVERIFY(!w.cbExtractNested->isChecked());
        QVERIFY(w.rbSelectedDoc->isChecked());
        QCOMPARE(w.dtpFrom->dateTime(), QDateTime(QDate(2020, 2, 29), QTime(8, 7, 6)));
        QCOMPARE(w.txtStoreLocation->text(), QString("/some/Maildir"));
        QCOMPARE(w.txtPstFiles->text(), QString("/a.pst;/b.pst"));
        QCOMPARE(w.lbIncludeExtensions->count(), 0); // the initial entries do not come back
        QCOMPARE(w.lbExcludeExtensions->count(), 20);
    }

    void storedBooleanWordsAreRead_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("checked");
        // The rows show the accepted words in mixed case: TRUE, yes and Y read as ticked, FALSE,
        // no and n as unticked.
        for (const char* w : {"TRUE", "yes", "Y"}) QTest::newRow(w) << QString(w) << true;
        for (const char* w : {"FALSE", "no", "n"}) QTest::newRow(w) << QString(w) << false;
    }
    void storedBooleanWordsAreRead()
    {
        QFETCH(QString, word);
        QFETCH(bool, checked);
        {
            // This registry is closed at the end of its scope, before Start opens the same file.
            TRegistry reg(RegistryFile());
            reg.WriteString("Software\\Velmora\\frmOEMain", "cbUseDate.Checked", word.toStdString());
            reg.WriteString("Software\\Velmora\\frmOEMain", "cbGetEmails.Checked", word.toStdString());
        }
        TfrmOEMain& w = Start();
        QCOMPARE(w.cbUseDate->isChecked(), checked);
        QCOMPARE(w.cbGetEmails->isChecked(), checked);
    }

    void firstStartOffersAnExistingMailStore_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        const QString profile = ".thunderbird/abcd.default-release/Mail/Local Folders";
        // Each row lists the folders that exist; of these, the first in the order Maildir, the
        // default Thunderbird profile's Local Folders, mail is offered.
        QTest::newRow("Maildir first") << QStringList{"Maildir", profile, "mail"} << "Maildir";
        QTest::newRow("Thunderbird next") << QStringList{profile, "mail"} << profile;
        QTest::newRow("mail last") << QStringList{"mail"} << "mail";
        QTest::newRow("none") << QStringList{} << "";
    }
    void firstStartOffersAnExistingMailStore()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        const fs::path home = *scratch_ / "home";
        for (const QString& dir : present) fs::create_directories(home / dir.toStdString());
        fs::create_directories(home / ".thunderbird");
        // profiles.ini is written in every row; Profile0 is the one marked Default=1, and its
        // folder only exists where a row creates it, so the none row offers nothing.
        std::ofstream(home / ".thunderbird/profiles.ini")
            << "[Profile1]\nName=other\nIsRelative=1\nPath=other.default\n\n"
               "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\nDefault=1\n";
        TfrmOEMain& w = Start();
        // An offer is an absolute path below HOME; with no store found the field stays empty.
        QCOMPARE(w.txtStoreLocation->text(), expected.isEmpty() ? QString() : Path("home") + "/" + expected);
    }

    void nextAndBackWalkEveryPage()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        QVERIFY(w.btBack->isEnabled());
        // The sample store fills the tree with seven ticked folders.
        QCOMPARE(w.lbSelectedFolders->text(), QString("Selected Folders : 7"));
        // Each step presses Next or Back, then names the page reached and whether Back may be
        // pressed; Back from the folder page leads to Welcome, where Back is disabled.
        const struct {
            bool next;
            const char* page;
            bool backEnabled;
        } steps[] = {{true, "Options", true},   {true, "Options2", true},       {false, "Options", true},
                     {false, "OutlookChoose", true}, {true, "Options", true},  {false, "OutlookChoose", true},
                     {false, "Welcome", false}};
        for (const auto& step : steps) {
            step.next ? w.btNextClick() : w.btBackClick();
            QCOMPARE(w.CurrentPageName(), QString(step.page));
            QCOMPARE(w.btBack->isEnabled(), step.backEnabled);
        }
        QVERIFY(w.ShowPage("options2")); // names match in any case
        QCOMPARE(w.CurrentPageName(), QString("Options2"));
        QVERIFY(!w.ShowPage("Finish")); // never built
        // Walking the pages raises no error box.
        QVERIFY(services_->Errors.isEmpty());
    }

    void aStoreThatCannotBeOpenedIsNamed_data()
    {
        QTest::addColumn<bool>("outlook");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("message");
        // Each message is the store kind's fixed text, followed by a line naming the location or
        // saying that none was given.
        const QString wm = "Unable to connect to Windows Mail. \n\r\n\r Please make sure you have installed Windows Mail Properly\n\r";
        const QString ol = "Unable to connect to Outlook. \n\r\n\r Please make sure you have installed MS outlook Properly\n\r";
        QTest::newRow("empty folder field") << false << "" << wm + "No mail store location is given on this page.";
        QTest::newRow("missing folder") << false << "/no/such/store" << wm + "Mail store location: /no/such/store";
        // A field of blanks counts as empty.
        QTest::newRow("empty pst field") << true << "  " << ol + "No mail store location is given on this page.";
        QTest::newRow("missing pst") << true << "/no/such.pst" << ol + "Mail store location: /no/such.pst";
    }
    void aStoreThatCannotBeOpenedIsNamed()
    {
        QFETCH(bool, outlook);
        QFETCH(QString, location);
        QFETCH(QString, message);
        TfrmOEMain& w = Start();
        (outlook ? w.rbOutlook : w.rbWindowsMail)->setChecked(true);
        (outlook ? w.txtPstFiles : w.txtStoreLocation)->setText(location);
        bool enabledAtBox = false;
        // OnBox runs as the error box is recorded, catching whether the window was enabled at that
        // moment.
        services_->OnBox = [&] { enabledAtBox = w.isEnabled(); };
        w.btNextClick();
        QCOMPARE(services_->Errors, QStringList{message});
        QCOMPARE(w.CurrentPageName(), QString("Welcome"));
        QVERIFY(enabledAtBox); // a failed fill gives the window back
        // A failed fill leaves the folder tree empty.
        QCOMPARE(w.ElTreeOutLook->topLevelItemCount(), 0);
    }

    void theProgressWindowHoldsTheMainWindowDuringAFill()
    {
        TfrmOEMain& w = Start();
        bool enabledDuringFill = true, progressShown = false;
        QString caption, status;
        // A zero timer runs at the next event processing; the test expects that to happen inside
        // the fill started by Next, while the progress window is up.
        QTimer::singleShot(0, this, [&] {
            enabledDuringFill = w.isEnabled();
            progressShown = w.ProgressWindow() && w.ProgressWindow()->isVisible() &&
                            w.ProgressWindow()->isEnabled(); // not greyed out with the window it holds
            if (progressShown) {
                caption = w.ProgressWindow()->windowTitle();
                status = w.ProgressWindow()->lbStatus->text();
            }
        });
        OpenStore(w, SampleStore);
        QVERIFY(!enabledDuringFill);
        QVERIFY(progressShown);
        QCOMPARE(caption, QString("Checking..."));
        QCOMPARE(status, QString("Getting Windows Mail Folders... Wait..."));
        // After the fill the window is enabled again and the progress window is hidden.
        QVERIFY(w.isEnabled());
        QVERIFY(!w.ProgressWindow()->isVisible());
    }

    void folderTicksAreKeptPerStoreKind()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        QTreeWidgetItem* drafts = FindItem(w.ElTreeOutLook, "Drafts");
        QVERIFY(drafts);
        // Windows Mail ticks are stored under the folder's tag, Outlook ticks under its name.
        const std::string draftsId = static_cast<TQtFolderTree&>(w.FolderTree()).ItemOf(drafts)->Tag();
        drafts->setCheckState(0, Qt::Unchecked); // as a click does
        QCOMPARE(w.lbSelectedFolders->text(), QString("Selected Folders : 6"));
        w.btNextClick();
        // Next stores the unticked folder as n.
        QCOMPARE(registry_->ReadString("Software\\Velmora\\WinMailFolderSelection", draftsId),
                 std::optional<std::string>("n"));
        // Back twice returns to Welcome, so OpenStore refills the tree from the stored ticks.
        w.btBackClick();
        w.btBackClick();
        OpenStore(w, SampleStore);
        QCOMPARE(FindItem(w.ElTreeOutLook, "Drafts")->checkState(0), Qt::Unchecked);
        QCOMPARE(FindItem(w.ElTreeOutLook, "Inbox")->checkState(0), Qt::Checked);
        // The root item has no check box; a restart keeps the ticks too.
        QVERIFY(!w.ElTreeOutLook->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
        TfrmOEMain& again = Restart();
        OpenStore(again, SampleStore);
        QCOMPARE(FindItem(again.ElTreeOutLook, "Drafts")->checkState(0), Qt::Unchecked);
        // Windows Mail ticks never reach the Outlook section.
        QVERIFY(registry_->ValueNames("Software\\Velmora\\OutlookFolderSelection").empty());
    }

    void outlookTicksAreStoredByFolderName()
    {
        if (!QFileInfo::exists(OutlookFile)) QSKIP("the Outlook corpus is not present");
        TfrmOEMain& w = Start();
        OpenStore(w, OutlookFile, true);
        QVERIFY(w.ElTreeOutLook->topLevelItemCount() > 0);
        TFolderTree& tree = w.FolderTree();
        QVERIFY(tree.Count() >= 2);
        // The second folder is unticked; after Next it reads n and the first folder reads y.
        const std::string name = tree.Item(1)->Text();
        tree.Item(1)->SetChecked(false);
        w.btNextClick();
        QCOMPARE(registry_->ReadString("Software\\Velmora\\OutlookFolderSelection", name), std::optional<std::string>("n"));
        QCOMPARE(registry_->ReadString("Software\\Velmora\\OutlookFolderSelection", tree.Item(0)->Text()),
                 std::optional<std::string>("y"));
        w.btBackClick();
        w.btBackClick();
        OpenStore(w, OutlookFile, true);
        // After reopening, exactly the folder with that name is unticked.
        for (int i = 0; i < w.FolderTree().Count(); ++i)
            QCOMPARE(w.FolderTree().Item(i)->Checked(), w.FolderTree().Item(i)->Text() != name);
    }

    void nextNeedsATickedFolder()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        w.btFolderSelectAllClick();
        QCOMPARE(w.lbSelectedFolders->text(), QString("Selected Folders : 7")); // the root's tick is not counted
        // Inverse flips every folder tick: seven become zero, and the next Inverse gives seven
        // again.
        w.btFolderInverseClick();
        QCOMPARE(w.lbSelectedFolders->text(), QString("Selected Folders : 0"));
        QVERIFY(!w.AnyFolderTicked());
        w.btNextClick();
        // With no folder ticked, Next stays on the folder page and shows this one box.
        QCOMPARE(services_->Errors, QStringList{"Please select atleast one Mail Folder before proceeding to the next step"});
        QCOMPARE(w.CurrentPageName(), QString("OutlookChoose"));
        w.btFolderInverseClick();
        QCOMPARE(w.lbSelectedFolders->text(), QString("Selected Folders : 7"));
        w.btFolderUnselectAllClick();
        w.ElTreeOutLook->setCurrentItem(FindItem(w.ElTreeOutLook, "Work"));
        // A double-click on the current item ticks it alone after Unselect All.
        w.ElTreeOEDblClick();
        QCOMPARE(w.lbSelectedFolders->text(), QString("Selected Folders : 1"));
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("Options"));
    }

    void findAndFindNextWalkTheTree()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        // The answer is trimmed and matched, ignoring case, against part of each name, so INB
        // finds Inbox.
        services_->InputAnswers = {QString("  INB ")};
        w.btFindClick();
        QCOMPARE(w.ElTreeOutLook->currentItem()->text(0), QString("Inbox"));
        QCOMPARE(w.LastFindText, std::string("INB"));
        w.btFindNextClick(); // no later match: nothing moves
        QCOMPARE(w.ElTreeOutLook->currentItem()->text(0), QString("Inbox"));

        // With o the walk goes forward through later matches in tree order.
        services_->InputAnswers = {QString("o")};
        w.btFindClick();
        QStringList visited{w.ElTreeOutLook->currentItem()->text(0)};
        for (int i = 0; i < 4; ++i) {
            w.btFindNextClick();
            visited << w.ElTreeOutLook->currentItem()->text(0);
        }
        // Projects appears twice: after the last match, Find Next leaves the selection where it
        // is.
        QCOMPARE(visited, (QStringList{"Windows Mail", "Inbox", "Work", "Projects", "Projects"}));
        QCOMPARE(w.ElTreeOutLook->selectedItems().size(), 1);

        // Cancel and a blank answer both keep the previous search text.
        services_->InputAnswers = {std::nullopt, QString("   ")};
        w.btFindClick(); // cancelled
        w.btFindClick(); // blank
        QCOMPARE(w.LastFindText, std::string("o"));
        // Four boxes were asked: INB, o, the cancelled one and the blank one; Find Next with a
        // search already set asks nothing.
        QCOMPARE(services_->InputTitles.size(), 4);
    }

    // Find Next without a previous search opens the same Find box first.
    void findNextWithoutASearchAsksForOne()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        services_->InputAnswers = {QString("sent")};
        w.btFindNextClick();
        QCOMPARE(services_->InputTitles, QStringList{"Find a Mailbox"});
        QCOMPARE(w.ElTreeOutLook->currentItem()->text(0), QString("Sent Items"));
    }

    // One row per edit of either extension list: the entries before, the selected row, the
    // scripted answers, the one expected error and the entries after.
    void extensionListEdits_data()
    {
        QTest::addColumn<bool>("include");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("answer"); // the input box's answer; "<cancel>" cancels
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("after");
        const QStringList three{"JPG", "PDF", "ZIP"};
        const QString dupInclude = "You already have the Extension name. Please enter a new one.";
        const QString dupExclude = "You already have a Extension name. Please enter a new name.";
        const QString invalid = "You should enter a valid name.";
        // A duplicate is found after trimming and ignoring case; the two lists word their
        // duplicate message differently.
        QTest::newRow("add blank-padded duplicate (include)") << true << "add" << three << -1 << " jpg " << false << dupInclude << three;
        QTest::newRow("add duplicate (exclude)") << false << "add" << three << -1 << "pdf" << false << dupExclude << three;
        // An added entry keeps its blanks as typed.
        QTest::newRow("add keeps blanks, unticked") << true << "add" << three << -1 << " tif " << false << "" << (three + QStringList{" tif "});
        QTest::newRow("add blank") << true << "add" << three << -1 << "   " << false << invalid << three;
        QTest::newRow("add cancelled") << true << "add" << three << -1 << "<cancel>" << false << "" << three;
        QTest::newRow("edit empty list") << true << "edit" << QStringList{} << -1 << "x" << false
                                         << "You dont have any Extensions to Edit. \n\r\n\rAdd some before editing." << QStringList{};
        QTest::newRow("edit without selection") << false << "edit" << three << -1 << "x" << false
                                                << "Please select a Extension before trying to edit." << three;
        // Editing an entry to its own text in another case is allowed.
        QTest::newRow("edit to own text") << true << "edit" << three << 1 << "pdf" << false << "" << QStringList{"JPG", "pdf", "ZIP"};
        QTest::newRow("edit to another entry") << true << "edit" << three << 1 << " zip" << false << dupExclude << three;
        QTest::newRow("edit to blank") << false << "edit" << three << 0 << "" << false << invalid << three;
        QTest::newRow("delete empty include") << true << "delete" << QStringList{} << -1 << "" << false
                                              << "You dont have any Extension to Delete. \n\r\n\rAdd some before deleting." << QStringList{};
        QTest::newRow("delete empty exclude") << false << "delete" << QStringList{} << -1 << "" << false
                                              << "You dont have any Extensions to Delete. \n\r\n\rAdd some before deleting." << QStringList{};
        QTest::newRow("delete without selection") << true << "delete" << three << -1 << "" << false
                                                  << "Please select a Extension before trying to delete." << three;
        // A No to the confirmation deletes nothing.
        QTest::newRow("delete answered No") << true << "delete" << three << 2 << "" << false << "" << three;
        QTest::newRow("delete answered Yes") << false << "delete" << three << 2 << "" << true << "" << QStringList{"JPG", "PDF"};
    }
    void extensionListEdits()
    {
        QFETCH(bool, include);
        QFETCH(QString, action);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        QFETCH(QString, answer);
        QFETCH(bool, confirm);
        QFETCH(QString, error);
        QFETCH(QStringList, after);
        TfrmOEMain& w = Start();
        QListWidget* list = include ? w.lbIncludeExtensions : w.lbExcludeExtensions;
        // The default entries are replaced by the row's entries, each of them ticked.
        list->clear();
        for (const QString& e : entries) {
            auto* item = new QListWidgetItem(e, list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        // Row -1 leaves nothing selected.
        list->setCurrentRow(selected);
        // One answer of each kind is queued; a box that is not asked leaves its answer unused.
        services_->InputAnswers = {answer == "<cancel>" ? std::nullopt : std::optional<QString>(answer)};
        services_->ConfirmAnswers = {confirm};
        if (action == "add") include ? w.btIncludeExtAddClick() : w.btExcludeExtAddClick();
        if (action == "edit") include ? w.btIncludeExtEditClick() : w.btExcludeExtEditClick();
        if (action == "delete") include ? w.btIncludeExtDeleteClick() : w.btExcludeExtDeleteClick();
        QCOMPARE(services_->Errors, error.isEmpty() ? QStringList{} : QStringList{error});
        QCOMPARE(ListTexts(list), after);
        // A newly added entry starts unticked.
        if (action == "add" && after.size() > entries.size())
            QCOMPARE(list->item(list->count() - 1)->checkState(), Qt::Unchecked);
        // The two lists ask with slightly different wording, with or without a space before the
        // question mark.
        if (action == "delete" && !error.isEmpty() == false && selected >= 0)
            QCOMPARE(services_->Confirmations,
                     QStringList{include ? "Do you really want to delete the selected Extension ?"
                                         : "Do you really want to delete the selected Extension?"});
    }

    void listEditsAreStoredWhenTheWindowCloses()
    {
        {
            TfrmOEMain& w = Start();
            // heic is added as the last include entry and the first entry, BMP, is unticked; the
            // window is destroyed in Restart.
            services_->InputAnswers = {QString("heic")};
            w.btIncludeExtAddClick();
            w.lbIncludeExtensions->item(0)->setCheckState(Qt::Unchecked); // BMP
        }
        TfrmOEMain& w = Restart();
        QCOMPARE(w.lbIncludeExtensions->count(), 42);
        // heic comes back last with the BMP tick still off; the registry holds it upper-cased as
        // HEIC, with 0 for unticked.
        QCOMPARE(w.lbIncludeExtensions->item(0)->text(), QString("BMP"));
        QCOMPARE(w.lbIncludeExtensions->item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(w.lbIncludeExtensions->item(41)->text(), QString("heic"));
        QCOMPARE(registry_->ReadInteger("Software\\Velmora\\Options\\IncludeExt", "HEIC"), std::optional<std::int32_t>(0));
    }

    void runListsTakeTickedEntriesInRunForm()
    {
        TfrmOEMain& w = Start();
        w.lbIncludeExtensions->clear();
        // Three entries: one padded and ticked, one unticked, one in mixed case.
        for (auto [text, ticked] : {std::pair{" jpg ", true}, std::pair{"png", false}, std::pair{"Tiff", true}}) {
            auto* item = new QListWidgetItem(text, w.lbIncludeExtensions);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        }
        w.lbExcludeExtensions->item(0)->setCheckState(Qt::Unchecked); // VBS
        w.BuildRunExtensionLists();
        // Only ticked entries are taken, trimmed, upper-cased and given a leading dot: " jpg "
        // becomes .JPG, Tiff becomes .TIFF, and png is left out.
        QCOMPARE(w.RunIncludeExts, (TStringList{".JPG", ".TIFF"}));
        // Of the 20 exclude defaults, the unticked VBS is left out, leaving 19 with .VB now first.
        QCOMPARE(w.RunExcludeExts.size(), std::size_t(19));
        QCOMPARE(w.RunExcludeExts.front(), std::string(".VB"));
    }

    void theDestinationIsCheckedBeforeARun_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("starts");
        QTest::newRow("blanks around an existing directory") << "  <dest>  " << true;
        QTest::newRow("a directory to create") << "<dest>/new/deeper" << true;
        // A path below a regular file cannot be created, so the run does not start.
        QTest::newRow("below a regular file") << "<file>/inside" << false;
    }
    void theDestinationIsCheckedBeforeARun()
    {
        QFETCH(QString, destination);
        QFETCH(bool, starts);
        std::ofstream(*scratch_ / "file") << "x";
        destination.replace("<dest>", Path("dest")).replace("<file>", Path("file"));
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        w.btFolderUnselectAllClick();
        FindItem(w.ElTreeOutLook, "Drafts")->setCheckState(0, Qt::Checked);
        GoToOptions2(w);
        w.txtOEDir->setText(destination);
        w.btNextClick();
        if (starts) {
            QCOMPARE(w.CurrentPageName(), QString("Processing"));
            QVERIFY(services_->Errors.isEmpty());
            WaitForRun(w);
        } else {
            QCOMPARE(services_->Errors,
                     QStringList{"Unable to Create the Destination directory.\n\r \n\r Please select a new directory"});
            // The wizard stays on Options2 with Next usable again.
            QCOMPARE(w.CurrentPageName(), QString("Options2"));
            QVERIFY(!w.Running);
            QVERIFY(w.btNext->isEnabled());
        }
    }

    // A full run over Inbox and 2009 of the sample store, with the destination, a blank format and
    // a padded sound path set on Options2.
    void aRunOverTheSampleStore()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        w.btFolderUnselectAllClick();
        for (const char* name : {"Inbox", "2009"}) FindItem(w.ElTreeOutLook, name)->setCheckState(0, Qt::Checked);
        GoToOptions2(w);
        w.txtOEDir->setText(Path("dest"));
        w.txtFilenameFormat->setText("   "); // runs with [FolderName]\[OriginalFileName]
        // The padded sound path is trimmed; the field reads trimmed after the run.
        w.txtWavFile->setText("  " + ResourceDir() + "/OnOK.WAV ");
        w.btNextClick();

        // Before the thread reports anything: one waiting row per ticked folder, in tree order.
        QCOMPARE(w.CurrentPageName(), QString("Processing"));
        QVERIFY(w.Running);
        // Rows follow the tree order, so 2009 comes before Inbox.
        QCOMPARE(w.elTreeStatus->topLevelItemCount(), 2);
        QCOMPARE(RowTexts(w.elTreeStatus->topLevelItem(0)), (QStringList{"2009", "unknown", "unknown", "unknown", "Waiting", "0"}));
        QCOMPARE(RowTexts(w.elTreeStatus->topLevelItem(1)), (QStringList{"Inbox", "unknown", "unknown", "unknown", "Waiting", "0"}));
        // During the run both Back and Next are disabled, and the tray button takes the place of
        // Help.
        QVERIFY(!w.btBack->isEnabled() && !w.btNext->isEnabled());
        QVERIFY(w.btToTray->isVisibleTo(&w) && !w.btHelp->isVisibleTo(&w));

        w.btToTrayClick(); // no tray offscreen: the window is minimised
        QVERIFY(w.isMinimized());
        WaitForRun(w);
        QVERIFY(!w.isMinimized()); // the end of the run brings it back

        int saved = 0;
        for (int r = 0; r < 2; ++r) {
            QTreeWidgetItem* row = w.elTreeStatus->topLevelItem(r);
            QCOMPARE(row->text(4), QString("Finished"));
            // For a finished folder, columns 1 and 2 hold the same number and column 3 holds the
            // files saved.
            QCOMPARE(row->text(1), row->text(2));
            saved += row->text(3).toInt();
        }
        const fs::path base = *scratch_ / "dest/WindowsMail";
        const std::vector<fs::path> files = FilesBelow(base);
        // Every saved file lies below dest/WindowsMail, one for each count in column 3.
        QCOMPARE(int(files.size()), saved);
        QVERIFY(fs::exists(base / "Inbox/report.pdf"));
        QVERIFY(fs::exists(base / "2009/statement-05.pdf"));
        QCOMPARE(w.lbOEStatus->text(), QString("Finished with Extraction."));
        QVERIFY(w.txtLogs->toPlainText().endsWith("Finished with Extraction."));
        // The finished page turns Next into Finish and enables both buttons.
        QCOMPARE(Shown(w.btNext), QString("Finish"));
        QVERIFY(w.btBack->isEnabled() && w.btNext->isEnabled());
        // The run clears the folder tree and the run extension lists.
        QCOMPARE(w.ElTreeOutLook->topLevelItemCount(), 0);
        QVERIFY(w.RunIncludeExts.empty() && w.RunExcludeExts.empty());

        // One second later the destination opens and the sound plays.
        QTRY_COMPARE_WITH_TIMEOUT(services_->Opened.size(), 1, 5000);
        // The destination opens with a trailing slash.
        QCOMPARE(services_->Opened.front(), Path("dest") + "/");
        QCOMPARE(services_->Played, QStringList{ResourceDir() + "/OnOK.WAV"});
        QCOMPARE(w.txtWavFile->text(), ResourceDir() + "/OnOK.WAV");

        // Two double-clicks within the second open the destination once.
        w.elTreeStatusDblClick();
        w.elTreeStatusDblClick();
        QTRY_COMPARE_WITH_TIMEOUT(services_->Opened.size(), 2, 5000);
        // Waiting 1.5 seconds shows that no second open was pending.
        QTest::qWait(1500);
        QCOMPARE(services_->Opened.size(), 2);

        // Back from the finished page goes to Welcome, clears the log and restores the Next
        // caption; the status rows stay.
        w.btBackClick();
        QCOMPARE(w.CurrentPageName(), QString("Welcome"));
        QVERIFY(w.txtLogs->toPlainText().isEmpty());
        QCOMPARE(Shown(w.btNext), QString("Next >"));
        QVERIFY(!w.btBack->isEnabled());
        QCOMPARE(w.elTreeStatus->topLevelItemCount(), 2); // kept until the next run
    }

    void aStartDayAfterTheEndDayKeepsTheOptionsPage()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("Options"));
        // A window from 11 March 00:00 to 10 March 23:00 ends before it starts.
        w.cbUseDate->setChecked(true);
        w.dtpFrom->setDateTime(QDateTime(QDate(2024, 3, 11), QTime(0, 0)));
        w.dtpTo->setDateTime(QDateTime(QDate(2024, 3, 10), QTime(23, 0)));
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("Options"));
        QCOMPARE(services_->Errors.size(), 1);
        QVERIFY(services_->Errors.front().contains("is after its end"));
        // Off, the dates do not matter; one day, later hour first, is a window.
        w.cbUseDate->setChecked(false);
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("Options2"));
        w.btBackClick();
        w.cbUseDate->setChecked(true);
        // From 20:00 to 23:00 on 10 March is a valid window, so no second error appears.
        w.dtpFrom->setDateTime(QDateTime(QDate(2024, 3, 10), QTime(20, 0)));
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("Options2"));
        QCOMPARE(services_->Errors.size(), 1);
    }

    void viewGrabbedEmails()
    {
        TfrmOEMain& w = Start();
        w.txtOEDir->setText(Path("dest"));
        // Before any addresses exist, View shows one error naming the expected Emails.txt below
        // the destination.
        w.btViewEmailsClick();
        QCOMPARE(services_->Errors.size(), 1);
        QVERIFY(services_->Errors.front().startsWith("No e-mail addresses have been gathered yet into " +
                                                     Path("dest") + "/Velmora/Emails.txt"));

        fs::create_directories(*scratch_ / "dest/Velmora");
        // Three addresses, shown sorted; a search for " ANN " is trimmed and matched ignoring
        // case, keeping the two ann entries.
        std::ofstream(*scratch_ / "dest/Velmora/Emails.txt") << "ann@example.com\nbob@example.org\nann@other.net\n";
        QStringList shown, afterSearch, clipboard;
        // The save chooser answers with saved.txt below the scratch folder.
        services_->SaveAnswers = {Path("saved.txt")};
        services_->DialogAnswer = [&](QDialog& dialog) {
            auto& emails = dynamic_cast<TfrmOEEmails&>(dialog);
            shown = emails.ShownAddresses();
            emails.txtSearch->setText(" ANN ");
            afterSearch = emails.ShownAddresses();
            // Copy and Save As both take the addresses shown after the search, one per line.
            emails.btCopyClick();
            clipboard = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
            emails.btSaveAsClick();
            // A search that matches nothing disables Copy and Save As, which is what this answer
            // returns.
            emails.txtSearch->setText("nobody");
            const bool disabled = !emails.btCopy->isEnabled() && !emails.btSaveAs->isEnabled();
            return disabled;
        };
        w.btViewEmailsClick();
        // The second View adds no error.
        QCOMPARE(services_->Errors.size(), 1);
        QCOMPARE(shown, (QStringList{"ann@example.com", "ann@other.net", "bob@example.org"}));
        QCOMPARE(afterSearch, (QStringList{"ann@example.com", "ann@other.net"}));
        QCOMPARE(clipboard, afterSearch);
        std::ifstream saved(*scratch_ / "saved.txt");
        QCOMPARE(std::string(std::istreambuf_iterator<char>(saved), {}), std::string("ann@example.com\nann@other.net\n"));
    }

    void theDialogSortsByCountWhenCountsAreKnown()
    {
        TfrmOEEmails dialog(*services_);
        // With counts the rows run from most to fewest (10, 2, 1), and the count column is shown.
        dialog.SetAddresses({{"a@x.org", 2}, {"b@x.org", 10}, {"c@x.org", 1}}, "test");
        QCOMPARE(dialog.ShownAddresses(), (QStringList{"b@x.org", "a@x.org", "c@x.org"}));
        QVERIFY(!dialog.lvEmails->isColumnHidden(1));
        // Counts of -1 mean unknown: the rows sort by address and the count column is hidden.
        dialog.SetAddresses({{"b@x.org", -1}, {"a@x.org", -1}}, "test");
        QCOMPARE(dialog.ShownAddresses(), (QStringList{"a@x.org", "b@x.org"}));
        QVERIFY(dialog.lvEmails->isColumnHidden(1));
    }

    void aSoundFieldWithoutAFileOnlyOpensTheDestination()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        w.btFolderUnselectAllClick();
        FindItem(w.ElTreeOutLook, "Drafts")->setCheckState(0, Qt::Checked);
        GoToOptions2(w);
        w.txtOEDir->setText(Path("dest"));
        w.txtWavFile->setText(Path("missing.wav"));
        w.btNextClick();
        WaitForRun(w);
        QTRY_COMPARE_WITH_TIMEOUT(services_->Opened.size(), 1, 5000);
        // The short wait leaves room for a play that would follow the open; none comes.
        QTest::qWait(200);
        QVERIFY(services_->Played.isEmpty());
        // After a run Next reads "Finish" and closes the window (after the question).
        services_->ConfirmAnswers = {true};
        w.btNextClick();
        QVERIFY(!w.isVisible());
        QCOMPARE(services_->Confirmations, QStringList{"Do you really want to close the program ?"});
    }

    // Two runs with "Skip previously extracted": the second writes nothing, its
    // rows count the skipped files apart, and "Open report" opens its rows as CSV.
    void aSecondRunSkipsAndOpensItsReport()
    {
        TfrmOEMain& w = Start();
        int savedFirst = 0;
        for (int run = 1; run <= 2; ++run) {
            // Each pass ticks only Inbox and turns skipping on, with the same destination.
            OpenStore(w, SampleStore);
            w.btFolderUnselectAllClick();
            FindItem(w.ElTreeOutLook, "Inbox")->setCheckState(0, Qt::Checked);
            GoToOptions2(w);
            w.cbSkipDuplicates->setChecked(true);
            w.txtOEDir->setText(Path("dest"));
            w.btNextClick();
            // Open report shows only once the run has ended.
            QVERIFY(!w.btOpenReport->isVisibleTo(&w));
            WaitForRun(w);
            QVERIFY(w.btOpenReport->isVisibleTo(&w));
            QTreeWidgetItem* row = w.elTreeStatus->topLevelItem(0);
            if (run == 1) {
                savedFirst = row->text(3).toInt();
                QVERIFY(savedFirst > 0);
            } else {
                QCOMPARE(row->text(3), QString("0"));
                // In the second run nothing is saved, and column 5 counts at least as many skipped
                // files as the first run saved.
                QVERIFY2(row->text(5).toInt() >= savedFirst, qPrintable(RowTexts(row).join(" | ")));
                // The log names where each skipped file was extracted before.
                QVERIFY(w.txtLogs->toPlainText().contains("    Skipped (already extracted as " + Path("dest") + "/WindowsMail/"));
            }
            // Back returns to Welcome for the next pass.
            w.btBackClick();
        }
        // The second run added no files.
        QCOMPARE(int(FilesBelow(*scratch_ / "dest/WindowsMail").size()), savedFirst);

        services_->Opened.clear();
        QTest::mouseClick(w.btOpenReport, Qt::LeftButton);
        // The report is the CSV of the latest run, numbered 2 here, below the destination's
        // .velmora folder.
        QCOMPARE(services_->Opened, QStringList{Path("dest") + "/.velmora/run-2.csv"});
        QFile csv(services_->Opened.front());
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Rows end in CR LF and start with a header; a skipped attachment's row contains
        // ,skipped,.
        const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 1);
        QVERIFY(lines.front().startsWith("id,run,"));
        int skipped = 0;
        for (const QString& line : lines) skipped += line.contains(",skipped,") ? 1 : 0;
        QVERIFY2(skipped >= savedFirst, qPrintable(lines.join("\n")));
    }

    void aNewerCatalogStopsTheRunWithAnErrorBox()
    {
        // The catalog is created at its usual place for the destination and closed at the closing
        // brace; it is then opened directly to change its version.
        const std::string catalog = TCatalog::PathFor(Path("dest").toStdString());
        { TCatalog created(catalog); }
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(catalog.c_str(), &db), SQLITE_OK);
        // A user_version of 99 marks the catalog as newer than the program expects.
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        GoToOptions2(w);
        w.txtOEDir->setText(Path("dest"));
        w.btNextClick();
        QCOMPARE(w.CurrentPageName(), QString("Options2"));
        // The run is refused before the page changes and before any file is written.
        QVERIFY(!w.Running);
        QCOMPARE(services_->Errors.size(), 1);
        QVERIFY2(services_->Errors.front().contains("newer version of Velmora"), qPrintable(services_->Errors.front()));
        QVERIFY(FilesBelow(*scratch_ / "dest/WindowsMail").empty());
    }

    void aRunOverAnOutlookFile()
    {
        if (!QFileInfo::exists(OutlookFile)) QSKIP("the Outlook corpus is not present");
        TfrmOEMain& w = Start();
        OpenStore(w, OutlookFile, true);
        GoToOptions2(w);
        w.txtOEDir->setText(Path("dest"));
        w.btNextClick();
        // Rows exist as soon as the run starts, so their count is taken before waiting.
        const int rows = w.elTreeStatus->topLevelItemCount();
        QVERIFY(rows > 0);
        WaitForRun(w);
        int saved = 0;
        for (int r = 0; r < rows; ++r) {
            QTreeWidgetItem* row = w.elTreeStatus->topLevelItem(r);
            QVERIFY2(row->text(4) == "Finished", qPrintable(RowTexts(row).join(" | ")));
            saved += row->text(3).toInt();
        }
        QStringList shown;
        // All rows and the log go into the failure message.
        for (int r = 0; r < rows; ++r) shown << RowTexts(w.elTreeStatus->topLevelItem(r)).join(" | ");
        QVERIFY2(saved > 0, qPrintable(w.txtLogs->toPlainText() + "\n" + shown.join("\n")));
        // Outlook output lies below dest/outlook, one file for each counted save.
        QCOMPARE(int(FilesBelow(*scratch_ / "dest/outlook").size()), saved);
    }

    void closingAsksFirst()
    {
        TfrmOEMain& w = Start();
        // No keeps the window open, and close returns false.
        services_->ConfirmAnswers = {false};
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        services_->ConfirmAnswers = {true};
        QVERIFY(w.close());
        // The same question is asked on each close.
        QCOMPARE(services_->Confirmations, QStringList(2, "Do you really want to close the program ?"));
    }

    void closingDuringARunStopsItOnYesOnly()
    {
        TfrmOEMain& w = Start();
        OpenStore(w, SampleStore);
        GoToOptions2(w);
        w.txtOEDir->setText(Path("dest"));
        w.cbPauseBetweenMessages->setChecked(true); // a run long enough to be caught
        w.btNextClick();
        QVERIFY(w.Running);
        services_->ConfirmAnswers = {false};
        // Answering No leaves the run going with no stop requested.
        QVERIFY(!w.close());
        QVERIFY(w.Running);
        QVERIFY(!w.StopRequested);

        bool progressShown = false;
        QString caption;
        QPoint corner, screenCorner;
        // The timer fires while close waits for the thread, capturing the progress window's state
        // at that moment.
        QTimer::singleShot(0, this, [&] {
            progressShown = w.ProgressWindow()->isVisible();
            caption = w.ProgressWindow()->windowTitle();
            corner = w.ProgressWindow()->frameGeometry().bottomRight();
            screenCorner = QApplication::primaryScreen()->geometry().bottomRight();
        });
        services_->ConfirmAnswers = {true};
        QVERIFY(w.close());
        QVERIFY(!w.Running); // close returned only after the thread had ended
        QVERIFY(w.StopRequested);
        QVERIFY(progressShown);
        QCOMPARE(caption, QString("Stopping..."));
        QCOMPARE(corner, screenCorner); // at the bottom right of the screen
        // Both closes asked this question; the first was answered No.
        QCOMPARE(services_->Confirmations,
                 QStringList(2, "Program is Extracting attachments. Do you want to stop it ?"));
        QVERIFY(w.elTreeStatus->topLevelItemCount() > 0);
        bool anyStopped = false;
        // At least one row never reached Finished, so the stop cut the run short.
        for (int r = 0; r < w.elTreeStatus->topLevelItemCount(); ++r)
            anyStopped = anyStopped || w.elTreeStatus->topLevelItem(r)->text(4) != "Finished";
        QVERIFY(anyStopped);
    }

    void theFormatDialog()
    {
        TfrmOEMain& w = Start();
        // The format is set before the dialog opens, so the preview and a Cancel can be checked
        // against it.
        const QString start = "[FullFolderName]\\[OriginalFileName]";
        w.txtFilenameFormat->setText(start);
        QStringList captions;
        services_->DialogAnswer = [&](QDialog& d) {
            auto& dialog = static_cast<TfrmOEFileNameEdit&>(d);
            // The preview shows at once.
            captions << dialog.txtPreview->text();
            // Each menu action is recorded as its caption and the text it inserts, and each
            // separator as -.
            for (QAction* a : dialog.PopupMenu1->actions())
                captions << (a->isSeparator() ? "-" : a->text() + "=" + TfrmOEFileNameEdit::InsertedText(a->data().toInt()));
            // With bcd of abcdef selected, triggering the last action, Dash, replaces the
            // selection to give a-ef.
            dialog.txtFileFormat->setText("abcdef");
            dialog.txtFileFormat->setSelection(1, 3);
            dialog.PopupMenu1->actions().last()->trigger(); // "Dash (-)"
            captions << dialog.txtFileFormat->text();
            // With the cursor at the start, the first action inserts [OriginalFileName] before
            // a-ef.
            dialog.txtFileFormat->setCursorPosition(0);
            dialog.PopupMenu1->actions().at(0)->trigger();
            captions << dialog.txtFileFormat->text();
            return false; // Cancel
        };
        w.btEditFileNameClick();
        // takeFirst removes the preview, and the two takeLast calls remove the edited texts, last
        // first, leaving only the menu captions.
        QCOMPARE(captions.takeFirst(), QString::fromStdString(PreviewFileNameFormat(start.toStdString())));
        QCOMPARE(captions.takeLast(), QString("[OriginalFileName]a-ef"));
        QCOMPARE(captions.takeLast(), QString("a-ef"));
        QCOMPARE(captions, (QStringList{
            "Original File Name=[OriginalFileName]", "File Name without Extension=[FileNameWithoutExtOnly]",
            "Extension (without dot)=[FileExtensionOnly]", "-", "Folder Name=[FolderName]",
            "Full Folder Name=[FullFolderName]", "-", "Message Subject=[MessageSubject]",
            "Message Date && Time=[MessageDateTime]", "Message Date Only=[MessageDateOnly]",
            "Message Time Only=[MessageTimeOnly]", "-", "From Name=[FromName]", "From Email=[FromEmail]", "-",
            "Random Number=[RandomNumber]", "-", "Path Delimiter (\\)=\\", "Dash (-)=-"}));
        QCOMPARE(w.txtFilenameFormat->text(), start); // Cancel changed nothing

        // Default then Save accept the dialog; the default format has no backslash between its two
        // fields.
        services_->DialogAnswer = [](QDialog& d) {
            auto& dialog = static_cast<TfrmOEFileNameEdit&>(d);
            dialog.btDefault->click();
            dialog.btSave->click();
            return dialog.result() == QDialog::Accepted;
        };
        w.btEditFileNameClick();
        QCOMPARE(w.txtFilenameFormat->text(), QString("[FullFolderName][OriginalFileName]"));
        QCOMPARE(w.txtFileFormatPreview->text(),
                 QString::fromStdString(PreviewFileNameFormat("[FullFolderName][OriginalFileName]")));

        services_->DialogAnswer = [](QDialog& d) {
            static_cast<TfrmOEFileNameEdit&>(d).txtFileFormat->clear();
            return true;
        };
        w.btEditFileNameClick();
        QCOMPARE(w.txtFilenameFormat->text(), QString()); // Save with an empty field stores it empty
    }

    void theProgressWindowSetsTwentyFourHourTimes()
    {
        TFormatSettings& fs = FormatSettings();
        // FormatSettings is shared by the whole process, so a copy is restored at the end.
        const TFormatSettings saved = fs;
        // A 12-hour format with a dot as separator is set first.
        fs.LongTimeFormat = "h:nn:ss AMPM";
        fs.TimeSeparator = '.';
        QWidget owner;
        owner.show();
        owner.activateWindow();
        QApplication::setActiveWindow(&owner);
        {
            TfrmOEProgress progress(&owner);
            // With the progress window built, times come out in 24-hour form and keep the dot:
            // 15:04:05 reads 15.04.05.
            QCOMPARE(TimeToStr(EncodeTime(15, 4, 5, 0)), std::string("15.04.05"));
            progress.Start("");
            // An empty caption gives Copy.
            QCOMPARE(progress.windowTitle(), QString("Copy"));
            // Start disables the owner, and ShutUp enables it again.
            QVERIFY(!owner.isEnabled());
            progress.ShowStatus("Trying to Stop...Please wait...");
            QCOMPARE(progress.lbStatus->text(), QString("Trying to Stop...Please wait..."));
            progress.ShutUp();
            QVERIFY(owner.isEnabled());
            QVERIFY(!progress.isVisible());
        }
        fs = saved;
    }

    void helpMenuAndAboutBox()
    {
        TfrmOEMain& w = Start();
        QStringList items;
        for (QAction* a : w.pmnuHelp->actions()) items << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(items, (QStringList{"Help", "-", "Report a problem", "Send a Suggestion"}));
        // Triggering each action opens the local help page, then the support address twice;
        // separators do nothing.
        for (QAction* a : w.pmnuHelp->actions()) a->trigger();
        QCOMPARE(services_->Opened, (QStringList{ResourceDir() + "/help/index.html", SupportAddress, SupportAddress}));
        QVERIFY(QFileInfo::exists(services_->Opened.front()));
        QString title;
        services_->DialogAnswer = [&](QDialog& d) {
            title = d.windowTitle();
            return true;
        };
        w.btAboutClick();
        QCOMPARE(title, "About - " + ProductTitle);
    }

    void anExceptionInAHandlerShowsTheErrorBox()
    {
        TfrmOEMain& w = Start();
        auto* app = static_cast<TVelmoraApplication*>(QCoreApplication::instance());
        // The application's error handler reports through these services while they are set; they
        // are cleared again before cleanup frees services_.
        app->SetServices(services_.get());
        // A queued call reaches its handler through the application's event delivery, as a click does.
        QMetaObject::invokeMethod(&w, [] { throw std::runtime_error("disk on fire"); }, Qt::QueuedConnection);
        // processEvents delivers the queued call, whose exception the application turns into an
        // error box instead of ending the test.
        QCoreApplication::processEvents();
        app->SetServices(nullptr);
        QVERIFY(services_->Errors.contains("disk on fire"));
        QVERIFY(w.isVisible());
    }

    void playingASoundEndsWithoutASoundDevice()
    {
        // The test machine has no audio output: each wait must end by itself (a hang
        // fails through the test's time-out), for a real sound and a missing one.
        QVERIFY(QFileInfo::exists(ResourceDir() + "/OnOK.WAV"));
        TDesktopServices desktop;
        desktop.PlaySound(ResourceDir() + "/OnOK.WAV");
        desktop.PlaySound(Path("no-such.wav"));
    }

    // Invoke from the main thread runs the call at once; from a worker thread it waits for the
    // main thread to run it.
    void theDispatcherRunsCallsOnTheMainThread()
    {
        TQtDispatcher dispatcher;
        QThread* main = QThread::currentThread();
        int direct = 0;
        dispatcher.Invoke([&] { direct = QThread::currentThread() == main ? 1 : 2; }); // no deadlock on itself
        QCOMPARE(direct, 1);
        QThread* ranOn = nullptr;
        bool rethrown = false;
        // From another thread, Invoke runs the call on the main thread and throws its exception
        // back to the caller.
        std::thread worker([&] {
            dispatcher.Invoke([&] { ranOn = QThread::currentThread(); });
            try {
                dispatcher.Invoke([] { throw std::runtime_error("x"); });
            } catch (const std::runtime_error&) {
                rethrown = true;
            }
        });
        // QTRY processes events while it polls, which lets the main thread run the worker's calls;
        // joining first would leave them waiting.
        QTRY_VERIFY_WITH_TIMEOUT(rethrown, 10000);
        worker.join();
        QCOMPARE(ranOn, main);
    }
};

int main(int argc, char** argv)
{
    // The application must exist before the test object builds any widget; qExec then runs the
    // slots in order.
    TVelmoraApplication app(argc, argv);
    WizardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WizardTest.moc"
