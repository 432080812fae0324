/*
 * Implements the file-name format editor. One table of insert items drives both the popup menu and
 * the text each entry inserts, so the two cannot drift apart. The menu opens from the Insert
 * button or from a right-click on either text field. A picked entry inserts its token into
 * txtFileFormat, and every change to that field refreshes the preview through
 * PreviewFileNameFormat. Save and Cancel map to accept and reject, so a caller reads txtFileFormat
 * after an accepted run.
 */
#include "ui/OEditFileFormat.h"

#include "core/FileNameFormat.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace velmora {

namespace {

// One insert-menu row: a non-zero tag identifies the entry, caption is its menu text and text is
// what gets inserted; rows with tag 0 are separators with no caption or text.
struct TInsertItem {
    int tag; // 0: separator
    const char* caption;
    const char* text;
};

// Table order is menu order. Real items need unique non-zero tags, because InsertedText returns
// the first match. For example, tag 13 inserts a single backslash and tag 14 a dash.
const TInsertItem InsertItems[] = {
    {1, "Original File Name", "[OriginalFileName]"},
    {2, "File Name without Extension", "[FileNameWithoutExtOnly]"},
    {3, "Extension (without dot)", "[FileExtensionOnly]"},
    {0, nullptr, nullptr},
    {4, "Folder Name", "[FolderName]"},
    {5, "Full Folder Name", "[FullFolderName]"},
    {0, nullptr, nullptr},
    {6, "Message Subject", "[MessageSubject]"},
    {7, "Message Date && Time", "[MessageDateTime]"},
    {8, "Message Date Only", "[MessageDateOnly]"},
    {9, "Message Time Only", "[MessageTimeOnly]"},
    {0, nullptr, nullptr},
    {10, "From Name", "[FromName]"},
    {11, "From Email", "[FromEmail]"},
    {0, nullptr, nullptr},
    {12, "Random Number", "[RandomNumber]"},
    {0, nullptr, nullptr},
    {13, "Path Delimiter (\\)", "\\"},
    {14, "Dash (-)", "-"},
};

} // namespace

// Linear search of the table. Tag 0 is refused explicitly so a separator row never matches, and an
// unknown tag gives an empty string.
QString TfrmOEFileNameEdit::InsertedText(int tag)
{
    for (const TInsertItem& item : InsertItems)
        if (item.tag == tag && tag != 0) return QString::fromUtf8(item.text);
    return {};
}

TfrmOEFileNameEdit::TfrmOEFileNameEdit(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("frmOEFileNameEdit");
    setWindowTitle(tr("File Format"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    for (const TInsertItem& item : InsertItems) {
        if (item.tag == 0) {
            PopupMenu1->addSeparator();
            continue;
        }
        // A doubled "&" shows as one; single ones are not mnemonics here.
        QAction* action = PopupMenu1->addAction(QString::fromUtf8(item.caption));
        // The tag is stored on the action, and a copy is also captured by value in the lambda; the
        // click handler uses the captured copy.
        action->setData(item.tag);
        const int tag = item.tag;
        connect(action, &QAction::triggered, this, [this, tag] { mnuOriginalItemClick(tag); });
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    auto* lbName = new QLabel(tr("File &Name"), this);
    txtFileFormat = new QLineEdit(this);
    txtFileFormat->setObjectName("txtFileFormat");
    // A custom context menu replaces the standard cut/copy/paste menu with the insert menu, which
    // is wired up further down.
    txtFileFormat->setContextMenuPolicy(Qt::CustomContextMenu);
    lbName->setBuddy(txtFileFormat);
    btInsert = new QPushButton(tr("&Insert"), this);
    btInsert->setObjectName("btInsert");
    btInsert->setAutoDefault(false);
    auto* lbPreview = new QLabel(tr("Preview"), this);
    txtPreview = new QLineEdit(this);
    txtPreview->setObjectName("txtPreview");
    txtPreview->setReadOnly(true);
    txtPreview->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette grey = txtPreview->palette();
    // The read-only preview takes the window's background colour so it does not look editable.
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    txtPreview->setPalette(grey);
    grid->addWidget(lbName, 0, 0);
    grid->addWidget(txtFileFormat, 0, 1);
    grid->addWidget(btInsert, 0, 2);
    grid->addWidget(lbPreview, 1, 0);
    grid->addWidget(txtPreview, 1, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    btDefault = new QPushButton(tr("&Default"), this);
    btDefault->setObjectName("btDefault");
    btDefault->setAutoDefault(false);
    btSave = new QPushButton(tr("&Save"), this);
    btSave->setObjectName("btSave");
    btSave->setDefault(true);
    btClose = new QPushButton(tr("Cancel"), this);
    btClose->setObjectName("btClose");
    btClose->setAutoDefault(false);
    buttons->addWidget(btDefault);
    buttons->addStretch();
    buttons->addWidget(btSave);
    buttons->addWidget(btClose);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(txtFileFormat, &QLineEdit::textChanged, this, [this] { txtFileFormatChange(); });
    connect(btInsert, &QPushButton::clicked, this, [this] { btInsertClick(); });
    connect(btDefault, &QPushButton::clicked, this, [this] { btDefaultClick(); });
    connect(btSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    auto popupAt = [this](QWidget* w) {
        return [this, w](const QPoint& pos) { PopupMenu1->popup(w->mapToGlobal(pos)); };
    };
    connect(txtFileFormat, &QWidget::customContextMenuRequested, this, popupAt(txtFileFormat));
    connect(txtPreview, &QWidget::customContextMenuRequested, this, popupAt(txtPreview));

    // Fixed size: the layout's preferred size, never less than 456 by 118.
    const QSize client = QSize(456, 118).expandedTo(sizeHint());
    setFixedSize(client);
    // Runs once so the preview is filled before anything is typed; a caller that sets
    // txtFileFormat afterwards triggers it again through textChanged.
    txtFileFormatChange();
}

void TfrmOEFileNameEdit::txtFileFormatChange()
{
    txtPreview->setText(QString::fromStdString(PreviewFileNameFormat(txtFileFormat->text().toStdString())));
}

void TfrmOEFileNameEdit::btInsertClick()
{
    // Opens the menu just below the button's bottom-left corner.
    PopupMenu1->popup(btInsert->mapToGlobal(QPoint(0, btInsert->height())));
}

// The tag comes from the lambda capture made when the menu was built.
void TfrmOEFileNameEdit::mnuOriginalItemClick(int tag)
{
    // insert() replaces the selection, or puts the text at the caret.
    txtFileFormat->insert(InsertedText(tag));
}

void TfrmOEFileNameEdit::btDefaultClick() { txtFileFormat->setText("[FullFolderName][OriginalFileName]"); }

} // namespace velmora
