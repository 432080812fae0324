/*
 * Implements the main wizard window: five stacked pages (Welcome, OutlookChoose, Options,
 * Options2, Processing), moved between by btNextClick and btBackClick. Next on Welcome fills the
 * folder tree by running a tree-fill thread from a TWizardSource while a nested event loop keeps a
 * progress window updated. Next on Options2 opens the destination catalog, copies the form into a
 * TOLThreadParam and starts a free-on-terminate extraction thread. Threads receive this window and
 * dispatcher_, and they report through the methods at the end of the file. When a thread ends,
 * RunFinished takes the window out of run mode. Form settings go to registry_ at creation and on
 * every Next; the extension lists are saved at first start and on destruction.
 */
#include "ui/OMain.h"

#include "core/AddressHarvest.h"
#include "core/AttachmentSaver.h"
#include "core/Catalog.h"
#include "core/CatalogReport.h"
#include "core/DateWindow.h"
#include "core/ExtractionThread.h"
#include "core/FileNameFormat.h"
#include "core/InitialExtensions.h"
#include "core/OLThreadParam.h"
#include "core/Paths.h"
#include "platform/os/AppData.h"
#include "platform/os/WindowsVersion.h"
#include "support/StringUtils.h"
#include "ui/Artwork.h"
#include "ui/OAbout.h"
#include "ui/OEditFileFormat.h"
#include "ui/OEmails.h"
#include "ui/OProgForm.h"
#include "ui/Product.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>

namespace velmora {

namespace {

// All settings live under these keys in registry_. FormKey holds one value per persisted control,
// named after the control and its property.
const QString FormKey = QStringLiteral("Software\\Velmora\\frmOEMain");
const QString StartValuePath = QStringLiteral("\\Software\\Velmora\\StartValue");
const QString NewValuePath = QStringLiteral("Software\\Velmora\\Options\\newValue");
const QString IncludeKey = QStringLiteral("Software\\Velmora\\Options\\IncludeExt");
const QString ExcludeKey = QStringLiteral("Software\\Velmora\\Options\\ExcludeExt");
const QString OutlookSelectionKey = QStringLiteral("Software\\Velmora\\OutlookFolderSelection");
const QString WinMailSelectionKey = QStringLiteral("Software\\Velmora\\WinMailFolderSelection");
// Used by StartRun when the format field is blank; it differs from the initial text of the
// Options2 field.
const QString RunDefaultFormat = QStringLiteral("[FolderName]\\[OriginalFileName]");

// S and Q convert between QString and std::string, because the core calls used here take
// std::string.
std::string S(const QString& text) { return text.toStdString(); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Reads a stored flag leniently. After trimming and upper-casing it accepts TRUE/YES/Y and
// FALSE/NO/N, then any integer (non-zero is true), and otherwise returns the fallback. Example: "
// no " gives false, "2" gives true, "maybe" gives the fallback.
bool ReadBooleanWord(const std::string& text, bool fallback)
{
    const std::string word = UpperCase(Trim(text));
    if (word == "TRUE" || word == "YES" || word == "Y") return true;
    if (word == "FALSE" || word == "NO" || word == "N") return false;
    long long n = 0;
    if (TryStrToInt(word, n)) return n != 0;
    return fallback;
}

// Bold page heading at 1.15 times the label's default point size.
QLabel* Heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

// autoDefault is off so a focused small button does not take the Enter key away from the default
// button.
QPushButton* SmallButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// A narrow "..." button: the width of four dots plus 14 pixels of padding.
QPushButton* EllipsisButton(const char* name, QWidget* parent)
{
    QPushButton* button = SmallButton(QStringLiteral("..."), name, parent);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 14);
    return button;
}


// Lists and text views ask for 256 x 192 by default, which would widen the
// window; they take what the page leaves instead, down to the given minimum.
void FillsSpace(QWidget* view, int minWidth, int minHeight)
{
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    view->setMinimumSize(minWidth, minHeight);
}

// Converts to TDateTime in whole seconds; milliseconds are dropped.
TDateTime FromQDateTime(const QDateTime& value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second(), 0);
}

} // namespace

// Data files are looked for beside the executable first (recognised by OnOK.WAV), then in an
// installed ../share/velmora tree. If neither is found, the executable's folder is returned.
QString ResourceDir()
{
    const QString beside = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(beside + "/OnOK.WAV")) return beside;
    const QString installed = QDir::cleanPath(beside + "/../share/velmora");
    if (QFileInfo::exists(installed)) return installed;
    return beside;
}

// fillDelayMs is how long FillFolderTree keeps handling events after showing its progress window
// and before it starts the tree-fill thread.
TfrmOEMain::TfrmOEMain(TRegistry& registry, TUiServices& services, QWidget* parent, int fillDelayMs)
    : QWidget(parent), registry_(registry), services_(services), fillDelayMs_(fillDelayMs), dispatcher_(this)
{
    setObjectName("frmOEMain");
    // statusPictures_ holds four status icons indexed by FolderStatusImage. animationFrames_ holds
    // 24 frames whose file names use two-digit numbers starting at 00.
    for (int i = 0; i < 4; ++i)
        statusPictures_.push_back(ArtPixmap(QStringLiteral(":/art/status%1.svg").arg(i), QSize(16, 16),
                                            devicePixelRatioF()));
    for (int i = 0; i < 24; ++i)
        animationFrames_.push_back(ArtPixmap(QStringLiteral(":/art/anim/frame%1.svg").arg(i, 2, 10, QChar('0')),
                                             QSize(32, 32), devicePixelRatioF()));
    // The widgets must exist before FormCreate restores settings into them.
    BuildPages();
    FormCreate();
}

TfrmOEMain::~TfrmOEMain()
{
    // A window taken down during a run (never by the user, who is asked) still
    // waits for its thread: the thread reports to this object.
    if (Running) {
        StopRequested = true;
        while (Running) {
            dispatcher_.ProcessPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // Saves the extension lists and empties the folder tree, once no thread is left to touch them.
    FormDestroy();
}

void TfrmOEMain::BuildPages()
{
    setWindowIcon(QIcon(ArtPixmap(":/art/icon.svg", QSize(64, 64))));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Left strip: the artwork is drawn at 96 by 336 and scaled to the label.
    imgStrip = new QLabel(this);
    imgStrip->setObjectName("imgStrip");
    imgStrip->setFixedWidth(96);
    imgStrip->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    imgStrip->setScaledContents(true);
    imgStrip->setPixmap(ArtPixmap(":/art/strip.svg", QSize(96, 336), devicePixelRatioF()));
    body->addWidget(imgStrip);

    // ShowPage finds pages by object name, so the name set in each Build function is part of the
    // navigation.
    pgcMain = new QStackedWidget(this);
    pgcMain->setObjectName("pgcMain");
    pgcMain->addWidget(BuildWelcome());
    pgcMain->addWidget(BuildOutlookChoose());
    pgcMain->addWidget(BuildOptions());
    pgcMain->addWidget(BuildOptions2());
    pgcMain->addWidget(BuildProcessing());
    body->addWidget(pgcMain, 1);
    outer->addLayout(body, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 8);
    btAbout = SmallButton(tr("About"), "btAbout", this);
    btHelp = SmallButton(tr("Help"), "btHelp", this);
    btToTray = SmallButton(tr("To Tray"), "btToTray", this);
    btBack = SmallButton(tr("< &Back"), "btBack", this);
    // Next is the window's default button; the buttons around it come from SmallButton with
    // autoDefault off.
    btNext = new QPushButton(tr("Next &>"), this);
    btNext->setObjectName("btNext");
    btNext->setDefault(true);
    btCancel = SmallButton(tr("Close"), "btCancel", this);
    bar->addWidget(btAbout);
    bar->addWidget(btHelp);
    bar->addWidget(btToTray);
    bar->addStretch();
    bar->addWidget(btBack);
    bar->addWidget(btNext);
    bar->addSpacing(8);
    bar->addWidget(btCancel);
    outer->addLayout(bar);

    pmnuHelp = new QMenu(this);
    pmnuHelp->setObjectName("pmnuHelp");
    connect(pmnuHelp->addAction(tr("Help")), &QAction::triggered, this, [this] { pmnuItemHelpClick(); });
    pmnuHelp->addSeparator();
    connect(pmnuHelp->addAction(tr("Report a problem")), &QAction::triggered, this,
            [this] { pmnuItemHelpReportaproblemClick(); });
    connect(pmnuHelp->addAction(tr("Send a Suggestion")), &QAction::triggered, this,
            [this] { pmnuItemHelpSendaSuggestionClick(); });

    connect(btAbout, &QPushButton::clicked, this, [this] { btAboutClick(); });
    connect(btHelp, &QPushButton::clicked, this, [this] { btHelpClick(); });
    connect(btToTray, &QPushButton::clicked, this, [this] { btToTrayClick(); });
    connect(btBack, &QPushButton::clicked, this, [this] { btBackClick(); });
    connect(btNext, &QPushButton::clicked, this, [this] { btNextClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });

    // tmrThreadCompletion delays opening the destination and playing the sound by one second after
    // a run; tmrOpenFolder gives a double-click on a status row the same delay.
    tmrThreadCompletion = new QTimer(this);
    tmrThreadCompletion->setObjectName("tmrThreadCompletion");
    tmrThreadCompletion->setInterval(1000);
    connect(tmrThreadCompletion, &QTimer::timeout, this, [this] { tmrThreadCompletionTimer(); });
    tmrOpenFolder = new QTimer(this);
    tmrOpenFolder->setObjectName("tmrOpenFolder");
    tmrOpenFolder->setInterval(1000);
    connect(tmrOpenFolder, &QTimer::timeout, this, [this] { tmrOpenFolderTimer(); });
    tmrAnimation = new QTimer(this);
    // Each tick advances one animation frame; SetAnimationFrame wraps the index.
    tmrAnimation->setInterval(166);
    connect(tmrAnimation, &QTimer::timeout, this, [this] { SetAnimationFrame(animationFrame_ + 1); });

    // Fixed size: the layout's need, never less than the designed client area.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The size hint here covers all five pages, because a stacked widget's hint is that of its
    // largest page.
    setFixedSize(sizeHint().expandedTo(QSize(505, 384)));
}

QWidget* TfrmOEMain::BuildWelcome()
{
    auto* page = new QWidget;
    page->setObjectName("Welcome");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(12, 10, 12, 6);
    v->setSpacing(4);
    lbWelcome = new QLabel(page);
    lbWelcome->setObjectName("lbWelcome");
    lbWelcome->setAlignment(Qt::AlignCenter);
    lbWelcome->setWordWrap(true);
    QFont big = lbWelcome->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    lbWelcome->setFont(big);
    v->addWidget(lbWelcome);
    v->addSpacing(6);
    v->addWidget(new QLabel(tr("Please select the type  of Mailbox you want process:"), page));

    // Its caption depends on the OS version and is set in FormCreate.
    rbWindowsMail = new QRadioButton(page);
    rbWindowsMail->setObjectName("rbWindowsMail");
    v->addWidget(rbWindowsMail);
    auto* storeRow = new QHBoxLayout;
    storeRow->setContentsMargins(20, 0, 0, 0);
    txtStoreLocation = new QLineEdit(page);
    txtStoreLocation->setObjectName("txtStoreLocation");
    txtStoreLocation->setPlaceholderText(tr("Folder or mbox file"));
    btStoreLocation = EllipsisButton("btStoreLocation", page);
    storeRow->addWidget(txtStoreLocation);
    storeRow->addWidget(btStoreLocation);
    v->addLayout(storeRow);
    lbStoreKinds = new QLabel(tr("Reads a folder tree of .eml files, a Maildir, or mbox files."), page);
    lbStoreKinds->setObjectName("lbStoreKinds");
    lbStoreKinds->setWordWrap(true);
    lbStoreKinds->setContentsMargins(20, 0, 0, 0);
    QFont small = lbStoreKinds->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    lbStoreKinds->setFont(small);
    v->addWidget(lbStoreKinds);

    rbOutlook = new QRadioButton(tr("Outlook 97'/2000/XP/2003/2007"), page);
    rbOutlook->setObjectName("rbOutlook");
    v->addWidget(rbOutlook);
    auto* pstRow = new QHBoxLayout;
    pstRow->setContentsMargins(20, 0, 0, 0);
    txtPstFiles = new QLineEdit(page);
    txtPstFiles->setObjectName("txtPstFiles");
    txtPstFiles->setPlaceholderText(tr("One or more .pst files, separated by ;"));
    btPstFiles = EllipsisButton("btPstFiles", page);
    pstRow->addWidget(txtPstFiles);
    pstRow->addWidget(btPstFiles);
    v->addLayout(pstRow);
    v->addSpacing(6);

    cbGetEmbbededImages = new QCheckBox(tr("Download  embedded Images from Internet."), page);
    cbGetEmbbededImages->setObjectName("cbGetEmbbededImages");
    cbGetEmbbededImages->setChecked(true);
    cbGetEmails = new QCheckBox(tr("Get Email addresses  from the Mails"), page);
    cbGetEmails->setObjectName("cbGetEmails");
    cbGetEmails->setChecked(true);
    v->addWidget(cbGetEmbbededImages);
    v->addWidget(cbGetEmails);
    btViewEmails = SmallButton(tr("View Grabbed Emails"), "btViewEmails", page);
    v->addWidget(btViewEmails, 0, Qt::AlignLeft);
    v->addStretch();

    // The "..." button offers two ways to pick the store, a folder or a single mbox file; both
    // choices also tick rbWindowsMail.
    auto* storeMenu = new QMenu(btStoreLocation);
    connect(storeMenu->addAction(tr("A &folder (.eml files, Maildir, mbox files)...")), &QAction::triggered, this,
            [this] { ChooseStoreFolder(); });
    connect(storeMenu->addAction(tr("One &mbox file...")), &QAction::triggered, this,
            [this] { ChooseStoreFile(); });
    connect(btStoreLocation, &QPushButton::clicked, this, [this, storeMenu] {
        storeMenu->popup(btStoreLocation->mapToGlobal(QPoint(0, btStoreLocation->height())));
    });
    connect(btPstFiles, &QPushButton::clicked, this, [this] { btPstFilesClick(); });
    connect(btViewEmails, &QPushButton::clicked, this, [this] { btViewEmailsClick(); });
    // Typing into a location picks its store kind.
    connect(txtStoreLocation, &QLineEdit::textEdited, this, [this] { rbWindowsMail->setChecked(true); });
    // textEdited fires only when the user types, so text restored from settings does not change
    // the radio choice.
    connect(txtPstFiles, &QLineEdit::textEdited, this, [this] { rbOutlook->setChecked(true); });
    return page;
}

QWidget* TfrmOEMain::BuildOutlookChoose()
{
    auto* page = new QWidget;
    page->setObjectName("OutlookChoose");
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(12, 10, 12, 6);
    grid->addWidget(Heading(tr("Choose the Folders for Extraction"), page), 0, 0, 1, 2);
    ElTreeOutLook = new QTreeWidget(page);
    ElTreeOutLook->setObjectName("ElTreeOutLook");
    ElTreeOutLook->setHeaderHidden(true);
    ElTreeOutLook->setSelectionMode(QAbstractItemView::SingleSelection);
    ElTreeOutLook->setUniformRowHeights(true);
    // Double-click toggles the tick (ElTreeOEDblClick) instead of expanding the node.
    ElTreeOutLook->setExpandsOnDoubleClick(false);
    FillsSpace(ElTreeOutLook, 200, 150);
    // folderTree_ wraps ElTreeOutLook; the fill, the tick buttons, the counters and the saved
    // selections all go through it.
    folderTree_ = std::make_unique<TQtFolderTree>(*ElTreeOutLook);
    // Each tick change on the tree refreshes the selected-folders count.
    connect(folderTree_.get(), &TQtFolderTree::ItemChecked, this, [this] { UpdateSelectedFoldersLabel(); });
    connect(ElTreeOutLook, &QTreeWidget::itemDoubleClicked, this, [this] { ElTreeOEDblClick(); });
    grid->addWidget(ElTreeOutLook, 1, 0);
    auto* buttons = new QVBoxLayout;
    btFolderSelectAll = SmallButton(tr("Select &All"), "btFolderSelectAll", page);
    btFolderInverse = SmallButton(tr("&Inverse"), "btFolderInverse", page);
    btFolderUnselectAll = SmallButton(tr("&Unselect All"), "btFolderUnselectAll", page);
    btFind = SmallButton(tr("&Find"), "btFind", page);
    btFindNext = SmallButton(tr("Find Ne&xt"), "btFindNext", page);
    for (QPushButton* b : {btFolderSelectAll, btFolderInverse, btFolderUnselectAll}) buttons->addWidget(b);
    buttons->addSpacing(12);
    buttons->addWidget(btFind);
    buttons->addWidget(btFindNext);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1);
    grid->setColumnStretch(0, 1);
    lbSelectedFolders = new QLabel(page);
    lbSelectedFolders->setObjectName("lbSelectedFolders");
    grid->addWidget(lbSelectedFolders, 2, 0, 1, 2);
    connect(btFolderSelectAll, &QPushButton::clicked, this, [this] { btFolderSelectAllClick(); });
    connect(btFolderInverse, &QPushButton::clicked, this, [this] { btFolderInverseClick(); });
    connect(btFolderUnselectAll, &QPushButton::clicked, this, [this] { btFolderUnselectAllClick(); });
    connect(btFind, &QPushButton::clicked, this, [this] { btFindClick(); });
    connect(btFindNext, &QPushButton::clicked, this, [this] { btFindNextClick(); });
    return page;
}

QWidget* TfrmOEMain::BuildOptions()
{
    auto* page = new QWidget;
    page->setObjectName("Options");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(12, 10, 12, 6);
    v->setSpacing(4);
    v->addWidget(Heading(tr("Extraction Options"), page));
    cbUseDate = new QCheckBox(tr("Use Date Interval"), page);
    cbUseDate->setObjectName("cbUseDate");
    v->addWidget(cbUseDate);
    auto* dates = new QHBoxLayout;
    dates->setContentsMargins(20, 0, 0, 0);
    // Both pickers start at the same fixed value until RestoreProperties replaces it.
    const QDateTime initial(QDate(2003, 8, 26), QTime(11, 50, 19));
    dtpFrom = new QDateTimeEdit(initial, page);
    dtpFrom->setObjectName("dtpFrom");
    dtpTo = new QDateTimeEdit(initial, page);
    dtpTo->setObjectName("dtpTo");
    for (QDateTimeEdit* d : {dtpFrom, dtpTo}) {
        d->setCalendarPopup(true);
        // Only the date is shown, in the locale's short format, but the full date-time is stored
        // and used for the run.
        d->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    }
    dates->addWidget(dtpFrom);
    dates->addWidget(new QLabel(tr("to"), page));
    dates->addWidget(dtpTo);
    dates->addStretch();
    v->addLayout(dates);
    v->addSpacing(4);
    v->addWidget(Heading(tr("Attachment Extension Options"), page));
    rbAllDoc = new QRadioButton(tr("Extract ALL the Files."), page);
    rbAllDoc->setObjectName("rbAllDoc");
    rbAllDoc->setChecked(true);
    rbSelectedDoc = new QRadioButton(tr("Extract ONLY Selected extensions."), page);
    rbSelectedDoc->setObjectName("rbSelectedDoc");
    v->addWidget(rbAllDoc);
    v->addWidget(rbSelectedDoc);

    auto* lists = new QGridLayout;
    // Builds one list column (a label, a checkable list and an Add/Edit/Delete row), returns the
    // list and sets the three button pointers through the references.
    auto makeList = [&](const QString& caption, const char* name, int column, QPushButton*& add,
                        QPushButton*& edit, QPushButton*& del, const char* addName, const char* editName,
                        const char* delName) {
        auto* label = new QLabel(caption, page);
        auto* list = new QListWidget(page);
        list->setObjectName(name);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        FillsSpace(list, 120, 80);
        label->setBuddy(list);
        lists->addWidget(label, 0, column);
        lists->addWidget(list, 1, column);
        auto* row = new QHBoxLayout;
        add = SmallButton(tr("Add"), addName, page);
        edit = SmallButton(tr("Edit"), editName, page);
        del = SmallButton(tr("Delete"), delName, page);
        row->setSpacing(2);
        for (QPushButton* b : {add, edit, del}) {
            // Six buttons of the usual width would make the page wider than the window.
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            // The minimum width is the caption plus 12 pixels, so each button can shrink only down
            // to its text.
            b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 12);
            row->addWidget(b);
        }
        lists->addLayout(row, 2, column);
        return list;
    };
    lbIncludeExtensions = makeList(tr("I&nclude List"), "lbIncludeExtensions", 0, btIncludeExtAdd,
                                   btIncludeExtEdit, btIncludeExtDelete, "btIncludeExtAdd", "btIncludeExtEdit",
                                   "btIncludeExtDelete");
    lbExcludeExtensions = makeList(tr("E&xclude List"), "lbExcludeExtensions", 1, btExcludeExtAdd,
                                   btExcludeExtEdit, btExcludeExtDelete, "btExcludeExtAdd", "btExcludeExtEdit",
                                   "btExcludeExtDelete");
    // Only the row holding the lists stretches, so the labels and button rows keep their height.
    lists->setRowStretch(1, 1);
    lists->setVerticalSpacing(2);
    v->addLayout(lists, 1);
    connect(btIncludeExtAdd, &QPushButton::clicked, this, [this] { btIncludeExtAddClick(); });
    connect(btIncludeExtEdit, &QPushButton::clicked, this, [this] { btIncludeExtEditClick(); });
    connect(btIncludeExtDelete, &QPushButton::clicked, this, [this] { btIncludeExtDeleteClick(); });
    connect(btExcludeExtAdd, &QPushButton::clicked, this, [this] { btExcludeExtAddClick(); });
    connect(btExcludeExtEdit, &QPushButton::clicked, this, [this] { btExcludeExtEditClick(); });
    connect(btExcludeExtDelete, &QPushButton::clicked, this, [this] { btExcludeExtDeleteClick(); });
    connect(lbIncludeExtensions, &QListWidget::itemDoubleClicked, this, [this] { btIncludeExtEditClick(); });
    connect(lbExcludeExtensions, &QListWidget::itemDoubleClicked, this, [this] { btExcludeExtEditClick(); });
    return page;
}

QWidget* TfrmOEMain::BuildOptions2()
{
    auto* page = new QWidget;
    page->setObjectName("Options2");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(12, 10, 12, 6);
    v->setSpacing(4);
    v->addWidget(Heading(tr("Attachment Saving Options"), page));
    // Each call adds a framed grid to the page, in call order, and returns the grid for its
    // controls.
    auto group = [&](const QString& title) {
        auto* box = new QGroupBox(title, page);
        auto* layout = new QGridLayout(box);
        layout->setContentsMargins(8, 4, 8, 6);
        layout->setVerticalSpacing(3);
        v->addWidget(box);
        return layout;
    };
    QGridLayout* dir = group(tr("Directory to Save"));
    txtOEDir = new QLineEdit(page);
    txtOEDir->setObjectName("txtOEDir");
    // Read-only: the directory changes only through the folder browser of btSaveDir.
    txtOEDir->setReadOnly(true);
    btSaveDir = EllipsisButton("btSaveDir", page);
    dir->addWidget(txtOEDir, 0, 0);
    dir->addWidget(btSaveDir, 0, 1);

    QGridLayout* format = group(tr("File  Formats"));
    txtFilenameFormat = new QLineEdit(QStringLiteral("[FullFolderName]\\[OriginalFileName]"), page);
    txtFilenameFormat->setObjectName("txtFilenameFormat");
    // Changed only through the file-format dialog; every change refreshes the preview below.
    txtFilenameFormat->setReadOnly(true);
    btEditFileName = SmallButton(tr("&Edit..."), "btEditFileName", page);
    txtFileFormatPreview = new QLineEdit(page);
    txtFileFormatPreview->setObjectName("txtFileFormatPreview");
    txtFileFormatPreview->setReadOnly(true);
    txtFileFormatPreview->setFrame(false);
    QPalette grey = txtFileFormatPreview->palette();
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    txtFileFormatPreview->setPalette(grey);
    format->addWidget(txtFilenameFormat, 0, 0);
    format->addWidget(btEditFileName, 0, 1);
    format->addWidget(txtFileFormatPreview, 1, 0, 1, 2);

    QGridLayout* sound = group(tr("Completion Notification"));
    // The completion sound. FormCreate points it at OnOK.WAV in ResourceDir the first time each
    // product version starts.
    txtWavFile = new QLineEdit(QStringLiteral("ok.wav"), page);
    txtWavFile->setObjectName("txtWavFile");
    txtWavFile->setReadOnly(true);
    Button2 = EllipsisButton("Button2", page);
    sound->addWidget(txtWavFile, 0, 0);
    sound->addWidget(Button2, 0, 1);

    QGridLayout* extraction = group(tr("Extraction Options"));
    cbSkipDuplicates = new QCheckBox(tr("Skip previously extracted attachments."), page);
    cbSkipDuplicates->setObjectName("cbSkipDuplicates");
    cbSkipDuplicates->setChecked(true);
    // StartRun turns this into a PauseMilliseconds of 100 for the job.
    cbPauseBetweenMessages = new QCheckBox(tr("Pause between messages (gentler on a busy computer)"), page);
    cbPauseBetweenMessages->setObjectName("cbPauseBetweenMessages");
    extraction->addWidget(cbSkipDuplicates, 0, 0);
    extraction->addWidget(cbPauseBetweenMessages, 1, 0);
    cbExtractNested = new QCheckBox(tr("Extract attachments of attached messages"), page);
    cbExtractNested->setObjectName("cbExtractNested");
    cbExtractNested->setChecked(true);
    extraction->addWidget(cbExtractNested, 2, 0);
    cbFileTimes = new QCheckBox(tr("Give saved files the date of their message"), page);
    cbFileTimes->setObjectName("cbFileTimes");
    cbFileTimes->setChecked(true);
    extraction->addWidget(cbFileTimes, 3, 0);
    v->addStretch();

    // Stored with the others but shown nowhere.
    txtOECustomFolder = new QLineEdit(page);
    txtOECustomFolder->setObjectName("txtOECustomFolder");
    txtOECustomFolder->hide();
    rbOEChooseFolder = new QRadioButton(page);
    rbOEChooseFolder->setObjectName("rbOEChooseFolder");
    rbOEChooseFolder->hide();
    rbOEChooseProfile = new QRadioButton(page);
    rbOEChooseProfile->setObjectName("rbOEChooseProfile");
    rbOEChooseProfile->hide();
    cmbSelector = new QComboBox(page);
    cmbSelector->setObjectName("cmbSelector");
    cmbSelector->hide();

    connect(btSaveDir, &QPushButton::clicked, this, [this] { btSaveDirClick(); });
    connect(btEditFileName, &QPushButton::clicked, this, [this] { btEditFileNameClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(txtFilenameFormat, &QLineEdit::textChanged, this, [this] { txtFilenameFormatChange(); });
    return page;
}

QWidget* TfrmOEMain::BuildProcessing()
{
    auto* page = new QWidget;
    page->setObjectName("Processing");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(12, 10, 12, 6);
    v->setSpacing(4);
    v->addWidget(Heading(tr("Extraction Details"), page));
    auto* top = new QHBoxLayout;
    lbOEStatus = new QLabel(tr("Ready..."), page);
    lbOEStatus->setObjectName("lbOEStatus");
    lbOEStatus->setWordWrap(true);
    // Room for two lines, so a status that wraps does not make the page jump.
    lbOEStatus->setMinimumHeight(lbOEStatus->fontMetrics().lineSpacing() * 2);
    lbOEStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    aniImage = new QLabel(page);
    aniImage->setObjectName("aniImage");
    aniImage->setFixedSize(32, 32);
    top->addWidget(lbOEStatus, 1);
    top->addWidget(aniImage);
    v->addLayout(top);
    pbOE = new QProgressBar(page);
    pbOE->setObjectName("pbOE");
    // A range of 0..1 at value 0 shows an empty bar until SetProgressMax gives the real count.
    pbOE->setRange(0, 1);
    pbOE->setValue(0);
    pbOE->setTextVisible(false);
    pbOE->setMaximumHeight(14);
    v->addWidget(pbOE);
    // Column order is fixed: UpdateFolderRow writes columns 1 to 3, SetFolderRowState writes
    // column 4 and the icon in column 0, and SetFolderRowSkipped writes column 5.
    elTreeStatus = new QTreeWidget(page);
    elTreeStatus->setObjectName("elTreeStatus");
    elTreeStatus->setRootIsDecorated(false);
    elTreeStatus->setSelectionMode(QAbstractItemView::SingleSelection);
    elTreeStatus->setUniformRowHeights(true);
    // "Skipped" (already in the destination) comes last so the older columns keep their places.
    elTreeStatus->setHeaderLabels(
        {tr("Mail Folder"), tr("Total"), tr("Msgs"), tr("Extracted"), tr("Status"), tr("Skipped")});
    elTreeStatus->header()->setStretchLastSection(false);
    elTreeStatus->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 6; ++c) elTreeStatus->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    FillsSpace(elTreeStatus, 300, 90);
    connect(elTreeStatus, &QTreeWidget::itemDoubleClicked, this, [this] { elTreeStatusDblClick(); });
    v->addWidget(elTreeStatus, 3);
    txtLogs = new QPlainTextEdit(page);
    txtLogs->setObjectName("txtLogs");
    txtLogs->setReadOnly(true);
    txtLogs->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLogs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FillsSpace(txtLogs, 300, 70);
    v->addWidget(txtLogs, 2);
    auto* reportRow = new QHBoxLayout;
    reportRow->addStretch(1);
    btOpenReport = new QPushButton(tr("Open report"), page);
    btOpenReport->setObjectName("btOpenReport");
    btOpenReport->setToolTip(tr("The run's attachments, where each went and why, in your spreadsheet program"));
    // Shown only after a run that recorded a run id in the catalog.
    btOpenReport->setVisible(false);
    connect(btOpenReport, &QPushButton::clicked, this, [this] { btOpenReportClick(); });
    reportRow->addWidget(btOpenReport);
    v->addLayout(reportRow);
    return page;
}

// Picks a default mail store for the Welcome page: the first existing path among ~/Maildir, the
// Local Folders of the default profile found through profiles.ini, and ~/mail. Returns empty when
// none exists or there is no home directory.
QString TfrmOEMain::DefaultInternetStoreLocation()
{
    const QString home = QString::fromStdString(HomeDir());
    if (home.isEmpty()) return {};
    QStringList candidates{home + "/Maildir"};
    // The default Thunderbird profile: the install's default, else the profile marked Default=1.
    const QString tb = home + "/.thunderbird";
    // If profiles.ini is missing or unreadable, only the profile candidate is skipped.
    QFile ini(tb + "/profiles.ini");
    if (ini.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QString section, path, installDefault, profileDefault;
        bool relative = true, isDefault = false;
        // Closes the section being read. It becomes profileDefault only if it is a Profile section
        // marked Default=1 with a Path, made absolute under the profiles folder unless IsRelative
        // is 0; a later match replaces an earlier one. The per-section fields are then reset.
        auto endProfile = [&] {
            if (section.startsWith("Profile", Qt::CaseInsensitive) && isDefault && !path.isEmpty())
                profileDefault = relative ? tb + "/" + path : path;
            path.clear();
            relative = true;
            isDefault = false;
        };
        QTextStream in(&ini);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith('[')) {
                endProfile();
                // Strips the brackets; "[Profile0]" gives "Profile0".
                section = line.mid(1, line.size() - 2);
                continue;
            }
            // Lines without '=' are ignored.
            const qsizetype eq = line.indexOf('=');
            if (eq < 0) continue;
            const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
            // Only the first Install section's Default is kept, and it takes precedence over any
            // profile marked Default=1.
            if (section.startsWith("Install", Qt::CaseInsensitive) && key == "Default" && installDefault.isEmpty())
                installDefault = value.startsWith('/') ? value : tb + "/" + value;
            else if (key == "Path") path = value;
            else if (key == "IsRelative") relative = value != "0";
            else if (key == "Default") isDefault = value == "1";
        }
        // The last section has no header after it, so it is closed here.
        endProfile();
        const QString profile = !installDefault.isEmpty() ? installDefault : profileDefault;
        if (!profile.isEmpty()) candidates << profile + "/Mail/Local Folders";
    }
    candidates << home + "/mail";
    for (const QString& c : candidates)
        if (QFileInfo::exists(c)) return c;
    return {};
}

std::vector<std::string> TfrmOEMain::PstFiles() const
{
    std::vector<std::string> files;
    // Splits on ';', drops empty and all-space parts and trims the rest. Example: " a.pst ;
    // ;b.pst" gives "a.pst" and "b.pst".
    for (const QString& part : txtPstFiles->text().split(';', Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty()) files.push_back(S(part.trimmed()));
    return files;
}

void TfrmOEMain::FormCreate()
{
    // 1. The store kind and the default destination.
    const bool windowsMail = IsWindowsVersion6OrLater();
    // The store name and the default destination under the home folder are set before the restore,
    // so saved values override them.
    StoreKindName = InternetStoreName(windowsMail);
    rbWindowsMail->setText(windowsMail ? tr("Windows Mail") : tr("Outlook Express 5/5.5/6.0"));
    const std::string home = HomeDir();
    txtOEDir->setText(Q(home.empty() ? std::string("VelmoraAttachments") : home + "/VelmoraAttachments"));
    // 2.-3.
    RestoreProperties();
    // A first start ticks neither radio button, so rbWindowsMail becomes the default.
    if (!rbWindowsMail->isChecked() && !rbOutlook->isChecked()) rbWindowsMail->setChecked(true);
    // The default store location is looked up only when no value was ever saved; a saved empty
    // value is kept.
    if (txtStoreLocation->text().isEmpty() && !registry_.ValueExists(S(FormKey), "txtStoreLocation.Text"))
        txtStoreLocation->setText(DefaultInternetStoreLocation());
    // Writes the settings back at once, so the defaults filled in above are stored too.
    SaveProperties();
    // 4.
    setWindowTitle(ProductTitle);
    QApplication::setApplicationDisplayName(ProductTitle);
    lbWelcome->setText(tr("Welcome to ") + ProductTitle);
    // 5. and 9. open help files at every start; our help opens only from the help menu.
    // 6.
    if (registry_.ReadStringPath(S(StartValuePath)).value_or("") != S(ProductVersion)) {
        registry_.WriteStringPath(S(StartValuePath), S(ProductVersion));
        txtWavFile->setText(QDir::toNativeSeparators(ResourceDir()) + "/OnOK.WAV");
    }
    // 7.-8.
    RunIncludeExts.clear();
    RunExcludeExts.clear();
    // Run state starts cleared, with the wizard on Welcome and Back disabled.
    StopRequested = false;
    ShowPage("Welcome");
    btBack->setEnabled(false);
    Running = false;
    ShowHelpButton(true);
    InitExtensionLists();
    // Fills the preview even when the restored format equals the initial text and no change signal
    // fired.
    txtFilenameFormatChange();
}

void TfrmOEMain::FormDestroy()
{
    // The extension lists are written here and at first start; SaveProperties does not cover them.
    SaveExtensionList(IncludeKey, *lbIncludeExtensions);
    SaveExtensionList(ExcludeKey, *lbExcludeExtensions);
    ReleaseFolderTree();
    RunIncludeExts.clear();
    RunExcludeExts.clear();
}

void TfrmOEMain::ShowHelpButton(bool help)
{
    // Help and To Tray share one place: Help outside a run, To Tray during one.
    btHelp->setVisible(help);
    btToTray->setVisible(!help);
}

QString TfrmOEMain::CurrentPageName() const
{
    // Gives an empty name when the stack has no page; that matches no branch of the navigation
    // handlers.
    return pgcMain->currentWidget() ? pgcMain->currentWidget()->objectName() : QString();
}

bool TfrmOEMain::ShowPage(const QString& name)
{
    for (int i = 0; i < pgcMain->count(); ++i) {
        // Names compare case-insensitively; an unknown name leaves the current page as it is and
        // returns false.
        if (pgcMain->widget(i)->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            pgcMain->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// ---- Settings ----

void TfrmOEMain::SaveProperties()
{
    TRegistry::TBatch batch(registry_);
    const std::string key = S(FormKey);
    auto text = [&](const char* name, QLineEdit* edit) { registry_.WriteString(key, name, S(edit->text())); };
    // Flags are written as TRUE or FALSE text, which ReadBooleanWord reads back; dates are written
    // as ISO 8601 text, which RestoreProperties parses.
    auto flag = [&](const char* name, bool value) { registry_.WriteString(key, name, value ? "TRUE" : "FALSE"); };
    auto date = [&](const char* name, QDateTimeEdit* edit) {
        registry_.WriteString(key, name, S(edit->dateTime().toString(Qt::ISODate)));
    };
    text("txtWavFile.Text", txtWavFile);
    text("txtOECustomFolder.Text", txtOECustomFolder);
    text("txtOEDir.Text", txtOEDir);
    flag("rbOutlook.Checked", rbOutlook->isChecked());
    flag("rbOEChooseFolder.Checked", rbOEChooseFolder->isChecked());
    flag("rbOEChooseProfile.Checked", rbOEChooseProfile->isChecked());
    registry_.WriteInteger(key, "cmbSelector.ItemIndex", cmbSelector->currentIndex());
    flag("cbSkipDuplicates.Checked", cbSkipDuplicates->isChecked());
    flag("cbGetEmails.Checked", cbGetEmails->isChecked());
    flag("cbUseDate.Checked", cbUseDate->isChecked());
    date("dtpFrom.Date", dtpFrom);
    date("dtpTo.Date", dtpTo);
    flag("cbGetEmbbededImages.Checked", cbGetEmbbededImages->isChecked());
    flag("rbWindowsMail.Checked", rbWindowsMail->isChecked());
    text("txtFilenameFormat.Text", txtFilenameFormat);
    // Beyond the fifteen: the store locations and the pause choice.
    text("txtStoreLocation.Text", txtStoreLocation);
    text("txtPstFiles.Text", txtPstFiles);
    flag("cbPauseBetweenMessages.Checked", cbPauseBetweenMessages->isChecked());
    flag("cbExtractNested.Checked", cbExtractNested->isChecked());
    flag("cbFileTimes.Checked", cbFileTimes->isChecked());
    flag("rbSelectedDoc.Checked", rbSelectedDoc->isChecked());
}

void TfrmOEMain::RestoreProperties()
{
    const std::string key = S(FormKey);
    auto text = [&](const char* name, QLineEdit* edit) {
        // A missing value leaves the control as it is, so the defaults set before the restore
        // survive.
        if (auto v = registry_.ReadString(key, name)) edit->setText(Q(*v));
    };
    auto flag = [&](const char* name, auto* button) {
        // The control's current state is the fallback for a word that cannot be read.
        if (auto v = registry_.ReadString(key, name)) button->setChecked(ReadBooleanWord(*v, button->isChecked()));
    };
    auto date = [&](const char* name, QDateTimeEdit* edit) {
        if (auto v = registry_.ReadString(key, name)) {
            // A date that does not parse is ignored.
            const QDateTime value = QDateTime::fromString(Q(*v), Qt::ISODate);
            if (value.isValid()) edit->setDateTime(value);
        }
    };
    text("txtWavFile.Text", txtWavFile);
    text("txtOECustomFolder.Text", txtOECustomFolder);
    text("txtOEDir.Text", txtOEDir);
    // rbWindowsMail is restored after rbOutlook; both share the Welcome page, so their
    // auto-exclusive ticking leaves at most one of them checked.
    flag("rbOutlook.Checked", rbOutlook);
    flag("rbOEChooseFolder.Checked", rbOEChooseFolder);
    flag("rbOEChooseProfile.Checked", rbOEChooseProfile);
    if (auto v = registry_.ReadInteger(key, "cmbSelector.ItemIndex"))
        cmbSelector->setCurrentIndex(*v < cmbSelector->count() ? *v : -1);
    flag("cbSkipDuplicates.Checked", cbSkipDuplicates);
    flag("cbGetEmails.Checked", cbGetEmails);
    flag("cbUseDate.Checked", cbUseDate);
    date("dtpFrom.Date", dtpFrom);
    date("dtpTo.Date", dtpTo);
    flag("cbGetEmbbededImages.Checked", cbGetEmbbededImages);
    flag("rbWindowsMail.Checked", rbWindowsMail);
    text("txtFilenameFormat.Text", txtFilenameFormat);
    text("txtStoreLocation.Text", txtStoreLocation);
    text("txtPstFiles.Text", txtPstFiles);
    flag("cbPauseBetweenMessages.Checked", cbPauseBetweenMessages);
    flag("cbExtractNested.Checked", cbExtractNested);
    flag("cbFileTimes.Checked", cbFileTimes);
    flag("rbSelectedDoc.Checked", rbSelectedDoc);
    // rbAllDoc has no stored value; it is ticked whenever rbSelectedDoc is not, so one of the pair
    // is always checked.
    if (!rbSelectedDoc->isChecked()) rbAllDoc->setChecked(true);
}

void TfrmOEMain::InitExtensionLists()
{
    // NewValuePath marks that the lists were seeded once; from then on they always come from
    // registry_, even if the user has emptied them.
    if (registry_.ValueExistsPath(S(NewValuePath))) {
        LoadExtensionList(IncludeKey, *lbIncludeExtensions);
        LoadExtensionList(ExcludeKey, *lbExcludeExtensions);
        return;
    }
    registry_.WriteStringPath(S(NewValuePath), "y");
    // First start: both lists receive the initial extensions, all ticked, and are saved at once.
    auto fill = [](QListWidget& list, const TStringList& entries) {
        list.clear();
        for (const std::string& e : entries) {
            auto* item = new QListWidgetItem(Q(e), &list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    };
    fill(*lbIncludeExtensions, InitialIncludeExtensions());
    fill(*lbExcludeExtensions, InitialExcludeExtensions());
    SaveExtensionList(IncludeKey, *lbIncludeExtensions);
    SaveExtensionList(ExcludeKey, *lbExcludeExtensions);
}

void TfrmOEMain::LoadExtensionList(const QString& key, QListWidget& list)
{
    list.clear();
    // Each value name under the key is one extension. A non-zero integer value ticks it; zero or
    // an unreadable value leaves it unticked.
    for (const std::string& name : registry_.ValueNames(S(key))) {
        auto* item = new QListWidgetItem(Q(name), &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const auto value = registry_.ReadInteger(S(key), name);
        item->setCheckState(value.value_or(0) != 0 ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmOEMain::SaveExtensionList(const QString& key, QListWidget& list)
{
    TRegistry::TBatch batch(registry_);
    // The key is emptied first so deleted entries do not come back and renamed ones do not keep
    // their old name.
    registry_.CreateKey(S(key));
    for (const std::string& name : registry_.ValueNames(S(key))) registry_.DeleteValue(S(key), name);
    for (int i = 0; i < list.count(); ++i)
        registry_.WriteInteger(S(key), S(list.item(i)->text()), list.item(i)->checkState() == Qt::Checked ? 1 : 0);
}

void TfrmOEMain::ExtAdd(bool include)
{
    // ExtAdd, ExtEdit and ExtDelete serve both lists; include picks the list and, in a few places,
    // the wording of the message.
    QListWidget& list = include ? *lbIncludeExtensions : *lbExcludeExtensions;
    QString answer;
    // A cancelled input box changes nothing.
    if (!services_.InputBox(this, tr("Add new Extension"), tr("Extension"), answer)) return;
    const std::string trimmed = Trim(S(answer));
    if (trimmed.empty()) {
        services_.ErrorBox(this, tr("You should enter a valid name."));
        return;
    }
    for (int i = 0; i < list.count(); ++i) {
        // Duplicates are found on trimmed text and compared case-insensitively by SameText.
        if (SameText(Trim(S(list.item(i)->text())), trimmed)) {
            services_.ErrorBox(this, include ? tr("You already have the Extension name. Please enter a new one.")
                                             : tr("You already have a Extension name. Please enter a new name."));
            return;
        }
    }
    // The new item starts unticked, so BuildRunExtensionLists leaves it out until the user ticks
    // it.
    auto* item = new QListWidgetItem(answer, &list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
}

void TfrmOEMain::ExtEdit(bool include)
{
    QListWidget& list = include ? *lbIncludeExtensions : *lbExcludeExtensions;
    if (list.count() == 0) {
        services_.ErrorBox(this, tr("You dont have any Extensions to Edit. \n\r\n\rAdd some before editing."));
        return;
    }
    QListWidgetItem* selected = list.currentItem();
    // currentItem can outlive a deselection, so isSelected is checked too.
    if (!selected || !selected->isSelected()) {
        services_.ErrorBox(this, tr("Please select a Extension before trying to edit."));
        return;
    }
    QString answer = selected->text();
    if (!services_.InputBox(this, tr("Edit Extension Name"), tr("Extension Name"), answer)) return;
    const std::string trimmed = Trim(S(answer));
    if (trimmed.empty()) {
        services_.ErrorBox(this, tr("You should enter a valid name."));
        return;
    }
    for (int i = 0; i < list.count(); ++i) {
        // The edited item itself is skipped, so keeping its name or changing only its case is
        // allowed.
        if (list.item(i) != selected && SameText(Trim(S(list.item(i)->text())), trimmed)) {
            services_.ErrorBox(this, tr("You already have a Extension name. Please enter a new name."));
            return;
        }
    }
    selected->setText(answer);
}

void TfrmOEMain::ExtDelete(bool include)
{
    QListWidget& list = include ? *lbIncludeExtensions : *lbExcludeExtensions;
    if (list.count() == 0) {
        services_.ErrorBox(this, include ? tr("You dont have any Extension to Delete. \n\r\n\rAdd some before deleting.")
                                         : tr("You dont have any Extensions to Delete. \n\r\n\rAdd some before deleting."));
        return;
    }
    QListWidgetItem* selected = list.currentItem();
    if (!selected || !selected->isSelected()) {
        services_.ErrorBox(this, tr("Please select a Extension before trying to delete."));
        return;
    }
    // Deleting the QListWidgetItem removes it from the list.
    if (services_.ConfirmBox(this, include ? tr("Do you really want to delete the selected Extension ?")
                                           : tr("Do you really want to delete the selected Extension?")))
        delete selected;
}

void TfrmOEMain::btSaveDirClick()
{
    // The browser starts at the current directory; a cancel returns empty and changes nothing.
    const QString chosen = services_.BrowseFolder(this, tr("Folder to Save"), txtOEDir->text());
    if (!chosen.isEmpty()) txtOEDir->setText(chosen);
}

void TfrmOEMain::Button2Click()
{
    const QStringList chosen = services_.OpenFiles(this, tr("Completion Notification"),
                                                   tr("Wave Files (*.wav);;All Files (*)"), txtWavFile->text(), false);
    if (!chosen.isEmpty()) txtWavFile->setText(chosen.front());
}

void TfrmOEMain::btEditFileNameClick()
{
    TfrmOEFileNameEdit dialog(this);
    dialog.txtFileFormat->setText(txtFilenameFormat->text());
    // The dialog starts with the current format; only an accepted dialog (Save) copies the edited
    // text back, and that change refreshes the preview.
    if (services_.RunDialog(dialog)) txtFilenameFormat->setText(dialog.txtFileFormat->text());
}

void TfrmOEMain::txtFilenameFormatChange()
{
    txtFileFormatPreview->setText(Q(PreviewFileNameFormat(S(txtFilenameFormat->text()))));
}

void TfrmOEMain::ChooseStoreFolder()
{
    const QString chosen = services_.BrowseFolder(this, tr("Mail Store Folder"), txtStoreLocation->text());
    if (chosen.isEmpty()) return;
    txtStoreLocation->setText(chosen);
    rbWindowsMail->setChecked(true);
}

void TfrmOEMain::ChooseStoreFile()
{
    const QStringList chosen = services_.OpenFiles(this, tr("Mbox File"), tr("All Files (*)"),
                                                   txtStoreLocation->text(), false);
    if (chosen.isEmpty()) return;
    txtStoreLocation->setText(chosen.front());
    rbWindowsMail->setChecked(true);
}

void TfrmOEMain::btPstFilesClick()
{
    // The first current .pst file seeds the picker. Several files may be chosen, and they are
    // stored joined with ';'.
    const std::vector<std::string> current = PstFiles();
    const QStringList chosen = services_.OpenFiles(this, tr("Outlook Data Files"),
                                                   tr("Outlook Data Files (*.pst);;All Files (*)"),
                                                   current.empty() ? QString() : Q(current.front()), true);
    if (chosen.isEmpty()) return;
    txtPstFiles->setText(chosen.join(';'));
    rbOutlook->setChecked(true);
}

void TfrmOEMain::btViewEmailsClick()
{
    // The addresses are gathered into the destination directory a run writes to.
    const std::string destination = Trim(S(txtOEDir->text()));
    const std::string file = AddressFilePath(destination);
    // The catalog knows how many messages each came from; an address only the
    // file holds (gathered before the catalog) shows without a count.
    std::map<std::string, int> counts;
    try {
        const TCatalog catalog(TCatalog::PathFor(destination), TCatalog::TOpen::Existing);
        // Counts are clamped to the largest int for the dialog's int column.
        for (const TAddressCount& a : catalog.Addresses())
            counts[a.Address] = static_cast<int>(std::min<std::int64_t>(a.Messages, 0x7FFFFFFF));
    } catch (const std::exception&) {
        // No catalog yet, or one this build cannot read: the file alone is shown.
    }
    // emplace does not overwrite, so a catalog count wins over the file's -1 for the same address.
    // The map also sorts the addresses and drops duplicates.
    for (const std::string& address : ReadAddressFile(file)) counts.emplace(address, -1);
    std::vector<TfrmOEEmails::TEntry> entries(counts.begin(), counts.end());
    // Empty when neither the catalog nor the file holds an address; the message names the file
    // that was read.
    if (entries.empty()) {
        services_.ErrorBox(this, tr("No e-mail addresses have been gathered yet into %1.\n\r\n\rTick \"Get Email "
                                    "addresses  from the Mails\" and run an extraction.").arg(Q(file)));
        return;
    }
    TfrmOEEmails dialog(services_, this);
    dialog.SetAddresses(entries, Q(file));
    services_.RunDialog(dialog);
}

// ---- Navigation ----

void TfrmOEMain::btNextClick()
{
    // Every Next saves the form first, whichever page it leaves.
    SaveProperties();
    const QString page = CurrentPageName();
    if (page.compare("Welcome", Qt::CaseInsensitive) == 0) {
        txtFilenameFormatChange();
        const bool outlook = rbOutlook->isChecked();
        // With neither store kind ticked, Next does nothing.
        if (!outlook && !rbWindowsMail->isChecked()) return;
        // The fill fails when there is no location or the source cannot be read; the page then
        // stays, and the error shows which location was tried.
        if (outlook ? FillOutlookFolderTree() : FillWinMailFolderTree()) {
            ShowPage("OutlookChoose");
            btBack->setEnabled(true);
            UpdateSelectedFoldersLabel();
        } else {
            ErrorUnableToConnect(outlook);
        }
    } else if (page.compare("Processing", Qt::CaseInsensitive) == 0) {
        // After a run, Next reads Finish and closes the window, which still asks for confirmation.
        close();
    } else if (page.compare("OutlookChoose", Qt::CaseInsensitive) == 0) {
        // The ticks are saved before the check, so they are kept even when Next is refused.
        if (rbOutlook->isChecked())
            SaveOutlookFolderSelection();
        else
            SaveWinMailFolderSelection();
        if (!AnyFolderTicked()) {
            services_.ErrorBox(this, tr("Please select atleast one Mail Folder before proceeding to the next step"));
            return;
        }
        ShowPage("Options");
    } else if (page.compare("Options", Qt::CaseInsensitive) == 0) {
        // DateWindowError returns empty text when the date window is acceptable or unused; any
        // other text is shown and focus goes back to the From date.
        const std::string error = DateWindowError(cbUseDate->isChecked(), FromQDateTime(dtpFrom->dateTime()),
                                                  FromQDateTime(dtpTo->dateTime()));
        if (!error.empty()) {
            services_.ErrorBox(this, Q(error));
            dtpFrom->setFocus();
            return;
        }
        ShowPage("Options2");
    } else if (page.compare("Options2", Qt::CaseInsensitive) == 0) {
        try {
            // The destination must exist or be creatable; only a reported creation failure stops
            // here.
            const std::string dir = IncludeTrailingPathDelimiter(Trim(S(txtOEDir->text())));
            std::error_code ec;
            // The error_code overload of is_directory does not throw; ForceDirectories is tried
            // only when the path is not already a directory.
            if (!std::filesystem::is_directory(dir, ec) && !ForceDirectories(dir)) {
                services_.ErrorBox(this, tr("Unable to Create the Destination directory.\n\r \n\r Please select a new directory"));
                txtOEDir->setFocus();
                return;
            }
        } catch (...) {
            // A failure of the test itself lets the run start.
        }
        // A catalog this version cannot use (a newer one, say) stops the run here.
        try {
            // Opening the catalog here stops the wizard on an unusable catalog before any thread
            // starts; the same shared pointer is later given to the job.
            runCatalog_ = std::make_shared<TCatalog>(TCatalog::PathFor(S(txtOEDir->text())));
        } catch (const std::exception& e) {
            runCatalog_.reset();
            services_.ErrorBox(this, tr("The catalog of the destination cannot be used:\n\r\n\r%1").arg(Q(e.what())));
            txtOEDir->setFocus();
            return;
        }
        // From here the window is in run mode: To Tray replaces Help, and Back and Next stay
        // disabled until RunFinished.
        ShowHelpButton(false);
        btBack->setEnabled(false);
        btNext->setEnabled(false);
        txtLogs->clear();
        RunIncludeExts.clear();
        RunExcludeExts.clear();
        // Copies the ticked extensions into RunIncludeExts and RunExcludeExts, which the job
        // points to for the whole run.
        BuildRunExtensionLists();
        if (rbOutlook->isChecked())
            StartOutlookRun();
        else
            StartWinMailRun();
    }
}

void TfrmOEMain::ErrorUnableToConnect(bool outlook)
{
    // The message names the store kind and adds the location that was tried, or says that none was
    // given.
    QString text = outlook ? tr("Unable to connect to Outlook. \n\r\n\r Please make sure you have installed MS outlook Properly")
                           : tr("Unable to connect to ") + Q(StoreKindName) + tr(". \n\r\n\r Please make sure you have installed ") +
                                 Q(StoreKindName) + tr(" Properly");
    const QString location = outlook ? txtPstFiles->text().trimmed() : txtStoreLocation->text().trimmed();
    text += "\n\r" + (location.isEmpty() ? tr("No mail store location is given on this page.")
                                         : tr("Mail store location: ") + location);
    services_.ErrorBox(this, text);
}

void TfrmOEMain::btBackClick()
{
    const QString page = CurrentPageName();
    auto is = [&](const char* name) { return page.compare(name, Qt::CaseInsensitive) == 0; };
    if (is("OEFolderSelect")) {
        ShowPage("OEChoose");
    } else if (is("OEChoose") || is("OutlookChoose") || is("NetscapeChoose")) {
        ShowPage("Welcome");
        btBack->setEnabled(false);
    } else if (is("NSFolderSelect")) {
        ShowPage("NetscapeChoose");
    } else if (is("Options")) {
        // Options goes back to the folder page only when a store kind is ticked.
        if (rbOutlook->isChecked() || rbWindowsMail->isChecked()) ShowPage("OutlookChoose");
    } else if (is("Options2")) {
        ShowPage("Options");
    } else if (is("Processing")) {
        // From Processing, Back returns to Welcome for a new run and restores the Next caption
        // that RunFinished changed to Finish.
        ShowHelpButton(true);
        ShowPage("Welcome");
        btBack->setEnabled(false);
        txtLogs->clear();
        btNext->setText(tr("Next &>"));
    }
}

void TfrmOEMain::btCancelClick() { close(); }

void TfrmOEMain::closeEvent(QCloseEvent* event)
{
    // Outside a run, closing needs one confirmation.
    if (!Running) {
        if (services_.ConfirmBox(this, tr("Do you really want to close the program ?")))
            event->accept();
        else
            event->ignore();
        return;
    }
    if (!services_.ConfirmBox(this, tr("Program is Extracting attachments. Do you want to stop it ?"))) {
        event->ignore();
        return;
    }
    // During a run, a yes sets StopRequested and handles events behind a progress window until the
    // thread ends and Running goes false; only then is the close accepted.
    StopRequested = true;
    // progress_ is created on first need and shared with the folder-tree fill.
    if (!progress_) progress_ = std::make_unique<TfrmOEProgress>(this);
    progress_->Start(tr("Stopping..."));
    while (Running) {
        progress_->ShowStatus(tr("Trying to Stop...Please wait..."));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    progress_->ShutUp();
    event->accept();
}

// ---- Small windows ----

void TfrmOEMain::btAboutClick()
{
    TfrmOEAbout about(ProductTitle, this);
    services_.RunDialog(about);
}

// The help menu drops down below the Help button's left edge.
void TfrmOEMain::btHelpClick() { pmnuHelp->popup(btHelp->mapToGlobal(QPoint(0, btHelp->height()))); }

// The help page is looked up through ResourceDir, so it follows the same beside-or-installed rule
// as the sound.
void TfrmOEMain::pmnuItemHelpClick() { services_.OpenLocation(ResourceDir() + "/help/index.html"); }

// Both feedback entries open the same SupportAddress.
void TfrmOEMain::pmnuItemHelpReportaproblemClick() { services_.OpenLocation(SupportAddress); }

void TfrmOEMain::pmnuItemHelpSendaSuggestionClick() { services_.OpenLocation(SupportAddress); }

void TfrmOEMain::btToTrayClick()
{
    // inTray_ is set even when the window is only minimised, so RestoreFromTray at the end of a
    // run brings the window back in either case.
    inTray_ = true;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!ctrayApps) {
            // The tray icon is created on first use and reused afterwards.
            ctrayApps = new QSystemTrayIcon(windowIcon(), this);
            ctrayApps->setObjectName("ctrayApps");
            ctrayApps->setToolTip(ProductTitle);
            // Any activation of the icon restores the window; the reason for the activation is
            // ignored.
            connect(ctrayApps, &QSystemTrayIcon::activated, this, [this] { ctrayAppsClick(); });
        }
        ctrayApps->show();
        hide();
    } else {
        // No notification area on this desktop: the nearest thing is minimising.
        showMinimized();
    }
}

void TfrmOEMain::ctrayAppsClick() { RestoreFromTray(); }

void TfrmOEMain::RestoreFromTray()
{
    // Does nothing unless the window was sent to the tray; RunFinished calls it after every run.
    if (!inTray_) return;
    inTray_ = false;
    if (ctrayApps) ctrayApps->hide();
    showNormal();
    raise();
    activateWindow();
}

// ---- Folder tree ----

bool TfrmOEMain::FillOutlookFolderTree() { return FillFolderTree(true); }

bool TfrmOEMain::FillWinMailFolderTree() { return FillFolderTree(false); }

void TfrmOEMain::WaitProcessing(int milliseconds)
{
    // Zero or less handles the pending events once; otherwise a local loop runs for the given time
    // and handles events meanwhile.
    if (milliseconds <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool TfrmOEMain::FillFolderTree(bool outlook)
{
    // The old tree is cleared first, so a failed fill leaves it empty.
    ReleaseFolderTree();
    const QString location = outlook ? txtPstFiles->text().trimmed() : txtStoreLocation->text().trimmed();
    if (location.isEmpty()) return false;
    // The .pst branch takes its file list from PstFiles; the other branch takes the single trimmed
    // location.
    std::unique_ptr<TWizardSource> source =
        outlook ? MakeOutlookProfileSource(PstFiles()) : MakeInternetMessageSource(S(location));

    if (!progress_) progress_ = std::make_unique<TfrmOEProgress>(this);
    const QString status = outlook ? tr("Getting Outlook Folders... Wait...")
                                   : tr("Getting ") + Q(StoreKindName) + tr(" Folders... Wait...");
    progress_->Start(tr("Checking..."));
    progress_->ShowStatus(status);
    // Lets the progress window paint before the thread starts.
    WaitProcessing(fillDelayMs_);

    // The tree-fill thread gets this window and dispatcher_. The nested loop below checks every 15
    // ms, refreshing the status and quitting once the thread sets Finished.
    std::unique_ptr<TExtractionThread> thread = source->MakeTreeFill(*this, dispatcher_);
    thread->Start();
    {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(15);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            progress_->ShowStatus(status);
            if (thread->Finished) loop.quit();
        });
        poll.start();
        if (!thread->Finished) loop.exec();
    }
    // WaitFor joins the thread after Finished is seen and before its result is read.
    thread->WaitFor();
    // FillSucceeded judges the finished thread. On failure the progress window closes, and the
    // false result makes btNextClick show the connection error.
    if (!source->FillSucceeded(*thread)) {
        progress_->ShutUp();
        thread.reset();
        return false;
    }

    const std::string selectionKey = S(outlook ? OutlookSelectionKey : WinMailSelectionKey);
    // A folder with no stored choice counts as ticked; only a stored "n", in any case, unticks it.
    auto ticked = [&](const std::string& name) {
        return LowerCase(registry_.ReadString(selectionKey, name).value_or("y")) != "n";
    };
    for (int i = 0; i < folderTree_->Count(); ++i) {
        TFolderTreeItem* item = folderTree_->Item(i);
        // .pst folders are remembered by their display text, the others by the integer in their
        // trimmed tag; an untagged or non-numeric folder keeps its state.
        if (outlook) {
            item->SetChecked(ticked(item->Text()));
        } else if (item->HasTag()) {
            long long id = 0;
            if (TryStrToInt(Trim(item->Tag()), id)) item->SetChecked(ticked(std::to_string(id)));
        }
    }
    // The first item is the root. It gets no check box, so AnyFolderTicked and the count ignore
    // it.
    if (TFolderTreeItem* first = folderTree_->Item(0)) {
        first->SetShowCheckBox(false);
        if (outlook) folderTree_->FullExpand(first);
    }
    // The other trees open only their top level; the .pst tree expands fully from the root.
    if (!outlook)
        for (int i = 0; i < ElTreeOutLook->topLevelItemCount(); ++i) ElTreeOutLook->topLevelItem(i)->setExpanded(true);
    thread.reset();
    progress_->ShutUp();
    return true;
}

void TfrmOEMain::SaveOutlookFolderSelection()
{
    TRegistry::TBatch batch(registry_);
    for (int i = 0; i < folderTree_->Count(); ++i) {
        TFolderTreeItem* item = folderTree_->Item(i);
        // Keyed by the folder's display text, which FillFolderTree looks up the same way.
        registry_.WriteString(S(OutlookSelectionKey), item->Text(), item->Checked() ? "y" : "n");
    }
}

void TfrmOEMain::SaveWinMailFolderSelection()
{
    TRegistry::TBatch batch(registry_);
    // Starts at 1, leaving out the root; only tagged folders are stored, keyed by their tag.
    for (int i = 1; i < folderTree_->Count(); ++i) {
        TFolderTreeItem* item = folderTree_->Item(i);
        if (item->HasTag()) registry_.WriteString(S(WinMailSelectionKey), item->Tag(), item->Checked() ? "y" : "n");
    }
}

bool TfrmOEMain::AnyFolderTicked()
{
    for (int i = 0; i < folderTree_->Count(); ++i) {
        TFolderTreeItem* item = folderTree_->Item(i);
        // Only items showing a check box count, which leaves out the root.
        if (item->ShowCheckBox() && item->Checked()) return true;
    }
    return false;
}

void TfrmOEMain::UpdateSelectedFoldersLabel()
{
    int count = 0;
    for (int i = 0; i < folderTree_->Count(); ++i) {
        TFolderTreeItem* item = folderTree_->Item(i);
        if (item->ShowCheckBox() && item->Checked()) ++count;
    }
    lbSelectedFolders->setText(tr("Selected Folders : ") + QString::number(count));
}

void TfrmOEMain::ReleaseFolderTree() { folderTree_->Clear(); }

void TfrmOEMain::btFolderSelectAllClick()
{
    // Select All, Inverse and Unselect All change every item, the root included, and then recount.
    for (int i = 0; i < folderTree_->Count(); ++i) folderTree_->Item(i)->SetChecked(true);
    UpdateSelectedFoldersLabel();
}

void TfrmOEMain::btFolderInverseClick()
{
    for (int i = 0; i < folderTree_->Count(); ++i) {
        TFolderTreeItem* item = folderTree_->Item(i);
        item->SetChecked(!item->Checked());
    }
    UpdateSelectedFoldersLabel();
}

void TfrmOEMain::btFolderUnselectAllClick()
{
    for (int i = 0; i < folderTree_->Count(); ++i) folderTree_->Item(i)->SetChecked(false);
    UpdateSelectedFoldersLabel();
}

void TfrmOEMain::ElTreeOEDblClick()
{
    // Nothing happens when no wrapper is found for the current item.
    if (TQtFolderTreeItem* item = folderTree_->ItemOf(ElTreeOutLook->currentItem())) {
        item->SetChecked(!item->Checked());
        UpdateSelectedFoldersLabel();
    }
}

// Walks the tree in display order for the first item whose text contains LastFindText, ignoring
// case. With a start item the walk begins there, or just after it when includeStart is false; with
// none it begins at the top. There is no wrap-around, so a miss returns null.
QTreeWidgetItem* TfrmOEMain::FindFrom(QTreeWidgetItem* start, bool includeStart) const
{
    const QString wanted = Q(LastFindText);
    QTreeWidgetItemIterator it = start ? QTreeWidgetItemIterator(start) : QTreeWidgetItemIterator(ElTreeOutLook);
    if (start && !includeStart) ++it;
    for (; *it; ++it)
        if ((*it)->text(0).contains(wanted, Qt::CaseInsensitive)) return *it;
    return nullptr;
}

void TfrmOEMain::SelectFoundItem(QTreeWidgetItem* hit)
{
    ElTreeOutLook->clearSelection();
    ElTreeOutLook->scrollToItem(hit);
    ElTreeOutLook->setCurrentItem(hit);
    // The selection is cleared first so only the hit shows as selected.
    hit->setSelected(true);
    ElTreeOutLook->setFocus();
}

void TfrmOEMain::btFindClick()
{
    QString answer = Q(LastFindText);
    // The input box opens with the last search text.
    if (!services_.InputBox(this, tr("Find a Mailbox"), tr("Enter a Mailbox name (partial)"), answer)) return;
    const std::string trimmed = Trim(S(answer));
    // A blank answer keeps the previous search text.
    if (trimmed.empty()) return;
    LastFindText = trimmed;
    // A new Find always starts from the top of the tree, first item included.
    if (QTreeWidgetItem* hit = FindFrom(nullptr, true)) SelectFoundItem(hit);
}

void TfrmOEMain::btFindNextClick()
{
    // With no earlier search, Find Next behaves like Find.
    if (Trim(LastFindText).empty()) {
        btFindClick();
        return;
    }
    QTreeWidgetItem* selected = ElTreeOutLook->currentItem();
    // Needs a current item to continue from; without one nothing happens.
    if (!selected) return;
    if (QTreeWidgetItem* hit = FindFrom(selected, false)) SelectFoundItem(hit);
}

// ---- Run ----

void TfrmOEMain::BuildRunExtensionLists()
{
    // Cleared here as well as by the caller, so calling it twice never duplicates entries.
    RunIncludeExts.clear();
    RunExcludeExts.clear();
    // Only ticked entries go into the run lists, each converted by MakeExtensionEntry.
    for (int i = 0; i < lbIncludeExtensions->count(); ++i)
        if (lbIncludeExtensions->item(i)->checkState() == Qt::Checked)
            RunIncludeExts.push_back(MakeExtensionEntry(S(lbIncludeExtensions->item(i)->text())));
    for (int i = 0; i < lbExcludeExtensions->count(); ++i)
        if (lbExcludeExtensions->item(i)->checkState() == Qt::Checked)
            RunExcludeExts.push_back(MakeExtensionEntry(S(lbExcludeExtensions->item(i)->text())));
}

void TfrmOEMain::StartOutlookRun() { StartRun(true); }

void TfrmOEMain::StartWinMailRun() { StartRun(false); }

void TfrmOEMain::StartRun(bool outlook)
{
    // One status row per tagged, ticked folder, in tree order and without the root; the row
    // callbacks at the end of the file address these rows by position.
    pbOE->setRange(0, 1);
    pbOE->setValue(0);
    elTreeStatus->clear();
    for (int i = 1; i < folderTree_->Count(); ++i) {
        TFolderTreeItem* item = folderTree_->Item(i);
        if (!item->HasTag() || !item->Checked()) continue;
        // The counts read "unknown" and Skipped reads "0" until the thread reports.
        auto* row = new QTreeWidgetItem(elTreeStatus, QStringList{Q(item->Text()), tr("unknown"), tr("unknown"),
                                                                  tr("unknown"), Q(FolderStatusText(TFolderStatus::Waiting)),
                                                                  QString("0")});
        row->setIcon(0, QIcon(statusPictures_[FolderStatusImage(TFolderStatus::Waiting)]));
        for (int c = 1; c < 4; ++c) row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
    }
    // reportRun_ is reset so no report from an earlier run is offered.
    reportRun_ = 0;
    btOpenReport->setVisible(false);
    ShowPage("Processing");
    // Lets the Processing page paint before the run starts.
    QCoreApplication::processEvents();
    // Running is set before the thread exists, so a close request already takes the stopping path.
    Running = true;
    StopRequested = false;

    TOLThreadParam job;
    // These point at members, so the run lists must stay unchanged until RunFinished clears them.
    job.IncludeExtensions = &RunIncludeExts;
    job.ExcludeExtensions = &RunExcludeExts;
    job.ExtractAll = rbAllDoc->isChecked();
    job.SkipPreviouslyExtracted = cbSkipDuplicates->isChecked();
    job.GetEmailAddresses = cbGetEmails->isChecked();
    job.DestinationDir = S(txtOEDir->text());
    const std::string format = Trim(S(txtFilenameFormat->text()));
    // A blank format falls back to RunDefaultFormat.
    job.FileNameFormat = format.empty() ? S(RunDefaultFormat) : format;
    job.UseDateWindow = cbUseDate->isChecked();
    job.DateFrom = FromQDateTime(dtpFrom->dateTime());
    job.DateTo = FromQDateTime(dtpTo->dateTime());
    job.DownloadEmbeddedImages = cbGetEmbbededImages->isChecked();
    // The link filter receives every entry of both lists as plain text, ticked or not, unlike the
    // run lists, which hold ticked entries only.
    job.LinkFilter.SelectedOnly = rbSelectedDoc->isChecked();
    for (int i = 0; i < lbIncludeExtensions->count(); ++i)
        job.LinkFilter.IncludeEntries.push_back(S(lbIncludeExtensions->item(i)->text()));
    for (int i = 0; i < lbExcludeExtensions->count(); ++i)
        job.LinkFilter.ExcludeEntries.push_back(S(lbExcludeExtensions->item(i)->text()));
    // The worker keeps the window responsive; pauses only when asked for.
    job.PauseMilliseconds = cbPauseBetweenMessages->isChecked() ? 100 : 0;
    job.ExtractNestedMessages = cbExtractNested->isChecked();
    job.FileTimesFromMessage = cbFileTimes->isChecked();
    // The job shares the catalog opened in btNextClick.
    job.Catalog = runCatalog_;
    if (outlook) {
        // The .pst files are joined back into one ';'-separated location.
        for (const std::string& pst : PstFiles()) job.StoreLocation += (job.StoreLocation.empty() ? "" : ";") + pst;
    } else {
        job.StoreLocation = Trim(S(txtStoreLocation->text()));
    }
    // Without an application data folder, no URL list path is set.
    const std::string dataDir = ApplicationDataDir();
    if (!dataDir.empty()) {
        ForceDirectories(dataDir + "/Velmora");
        job.Download.UrlListPath = dataDir + "/Velmora/URLList.txt";
    }

    // runSource_ keeps the source alive for the whole run, because the thread made from it
    // outlives this call.
    runSource_ = outlook ? MakeOutlookProfileSource(PstFiles()) : MakeInternetMessageSource(Trim(S(txtStoreLocation->text())));
    TExtractionThread* thread = runSource_->MakeExtraction(job, *this, dispatcher_);
    // The thread is not owned here; OnTerminate is the last point where it is touched.
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [this](TThread& ended) {
        // The run's id is taken before the thread (and its saver) go.
        if (auto* run = dynamic_cast<TExtractionThread*>(&ended))
            if (const TAttachmentSaver* saver = run->Saver(); saver && saver->Recorder())
                reportRun_ = saver->Recorder()->RunId();
        // Takes the window out of run mode once the run id has been kept.
        RunFinished();
    };
    thread->Start();
    // The animation starts at frame 0 and advances on each tmrAnimation tick until RunFinished.
    SetAnimationFrame(0);
    tmrAnimation->start();
}

void TfrmOEMain::RunFinished()
{
    btBack->setEnabled(true);
    btNext->setEnabled(true);
    // Next becomes Finish, which closes the window from the Processing page.
    btNext->setText(tr("Finish"));
    Running = false;
    ShowHelpButton(true);
    // The final status is posted through the same calls the thread uses.
    PostStatusLine(S(tr("Finished with Extraction.")));
    PostLogLine(S(tr("Finished with Extraction.")));
    // The tree is released after every run, so a new run has to pass the Welcome page again to
    // refill it.
    ReleaseFolderTree();
    RunIncludeExts.clear();
    RunExcludeExts.clear();
    // The report button needs both a recorded run id and the catalog opened for this run.
    btOpenReport->setVisible(reportRun_ != 0 && runCatalog_ != nullptr);
    RestoreFromTray();
    tmrAnimation->stop();
    SetAnimationFrame(0);
    // Opening the destination and playing the sound wait one second on tmrThreadCompletion.
    tmrThreadCompletion->start();
}

void TfrmOEMain::tmrThreadCompletionTimer()
{
    // One-shot: the timer stops itself before acting.
    tmrThreadCompletion->stop();
    // Opens the destination, then re-trims the sound path and plays it only if it names an
    // existing file.
    services_.OpenLocation(Q(IncludeTrailingPathDelimiter(S(txtOEDir->text()))));
    txtWavFile->setText(Q(Trim(S(txtWavFile->text()))));
    if (!txtWavFile->text().isEmpty() && QFileInfo(txtWavFile->text()).isFile()) services_.PlaySound(txtWavFile->text());
}

void TfrmOEMain::elTreeStatusDblClick()
{
    // A double-click starts the one-second timer unless it is already running, so quick repeated
    // double-clicks open the folder once.
    if (!tmrOpenFolder->isActive()) tmrOpenFolder->start();
}

void TfrmOEMain::btOpenReportClick()
{
    // There is nothing to report until a run has recorded an id.
    if (!runCatalog_ || reportRun_ == 0) return;
    // The report goes beside the catalog file as run-<id>.csv and is rewritten on every click.
    // Example: run id 7 gives run-7.csv.
    const QString file = Q(IncludeTrailingPathDelimiter(ExtractFilePath(runCatalog_->Path())) + "run-" +
                           std::to_string(reportRun_) + ".csv");
    try {
        // The CSV is built in memory first, so a catalog read error stops before any file is
        // touched; QSaveFile then replaces the file only on commit.
        std::ostringstream csv;
        WriteCatalogCsv(csv, runCatalog_->Rows(reportRun_));
        QSaveFile out(file);
        const std::string bytes = csv.str();
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0 ||
            !out.commit()) {
            services_.ErrorBox(this, tr("Unable to write the report %1:\n\r\n\r%2").arg(file, out.errorString()));
            return;
        }
    } catch (const std::exception& e) {
        services_.ErrorBox(this, tr("Unable to read the catalog:\n\r\n\r%1").arg(Q(e.what())));
        return;
    }
    // The written CSV is handed to the desktop to open.
    services_.OpenLocation(file);
}

void TfrmOEMain::tmrOpenFolderTimer()
{
    tmrOpenFolder->stop();
    services_.OpenLocation(Q(Trim(S(txtOEDir->text()))));
}

void TfrmOEMain::SetAnimationFrame(int frame)
{
    // Wraps the index: with 24 frames, frame 24 becomes 0.
    animationFrame_ = frame % static_cast<int>(animationFrames_.size());
    aniImage->setPixmap(animationFrames_[static_cast<std::size_t>(animationFrame_)]);
}

// ---- The window as the threads see it ----

void TfrmOEMain::PostLogLine(const std::string& text) { txtLogs->appendPlainText(Q(text)); }

void TfrmOEMain::PostStatusLine(const std::string& text) { lbOEStatus->setText(Q(text)); }

void TfrmOEMain::SetProgressMax(int maximum)
{
    // A maximum below 1 becomes 1, which avoids the busy indicator a 0..0 range would show; the
    // position restarts at 0.
    pbOE->setRange(0, maximum < 1 ? 1 : maximum);
    pbOE->setValue(0);
}

// Positions past the maximum are clamped to it.
void TfrmOEMain::SetProgressPosition(int position) { pbOE->setValue(std::min(position, pbOE->maximum())); }

void TfrmOEMain::ShowFolderRow(int row)
{
    // Rows out of range are ignored here and in the other row callbacks.
    if (QTreeWidgetItem* item = elTreeStatus->topLevelItem(row)) {
        elTreeStatus->scrollToItem(item);
        elTreeStatus->setCurrentItem(item);
    }
}

void TfrmOEMain::UpdateFolderRow(int row, int total, int read, int saved, TFolderStatus status)
{
    QTreeWidgetItem* item = elTreeStatus->topLevelItem(row);
    if (!item) return;
    item->setText(1, QString::number(total));
    item->setText(2, QString::number(read));
    item->setText(3, QString::number(saved));
    SetFolderRowState(row, status);
}

void TfrmOEMain::SetFolderRowSkipped(int row, int skipped)
{
    if (QTreeWidgetItem* item = elTreeStatus->topLevelItem(row)) item->setText(5, QString::number(skipped));
}

void TfrmOEMain::SetFolderRowState(int row, TFolderStatus status)
{
    QTreeWidgetItem* item = elTreeStatus->topLevelItem(row);
    if (!item) return;
    item->setText(4, Q(FolderStatusText(status)));
    const int image = FolderStatusImage(status);
    // An image index outside the loaded icons keeps the previous icon.
    if (image >= 0 && image < static_cast<int>(statusPictures_.size())) item->setIcon(0, QIcon(statusPictures_[image]));
}

} // namespace velmora
