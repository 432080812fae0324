/*
 * Implements the gathered-addresses dialog. SetAddresses fills a sortable two-column list from
 * (address, count) pairs and hides the count column when no entry has a known count. It then calls
 * txtSearchChange, which hides rows that do not match and rewrites the summary and the button
 * states. ShownAddresses reads back the visible rows. Copy and Save as both work on that set, and
 * Copy prefers the visible part of the selection. Saving goes through QSaveFile, so a failed write
 * leaves any earlier file untouched.
 */
#include "ui/OEmails.h"

#include "ui/UiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Sorts the count column by number, not by text.
class TCountItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Sorting by column 1 compares the integer counts kept in UserRole, so unknown counts (-1)
    // sort below 0. Any other column compares the address text case-insensitively. Example: 9
    // sorts before 10, which plain text sorting would reverse.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // An item not yet in a tree falls back to column 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == 1) return data(1, Qt::UserRole).toInt() < other.data(1, Qt::UserRole).toInt();
        return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

TfrmOEEmails::TfrmOEEmails(TUiServices& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      services_(services)
{
    setObjectName("frmOEEmails");
    setWindowTitle(tr("Grabbed Emails"));
    auto* v = new QVBoxLayout(this);
    lbSummary = new QLabel(this);
    lbSummary->setObjectName("lbSummary");
    lbSummary->setWordWrap(true);
    v->addWidget(lbSummary);
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName("txtSearch");
    txtSearch->setPlaceholderText(tr("Search"));
    txtSearch->setClearButtonEnabled(true);
    v->addWidget(txtSearch);
    lvEmails = new QTreeWidget(this);
    lvEmails->setObjectName("lvEmails");
    lvEmails->setRootIsDecorated(false);
    lvEmails->setHeaderLabels({tr("Address"), tr("Messages")});
    lvEmails->setSortingEnabled(true);
    lvEmails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvEmails->header()->setStretchLastSection(false);
    lvEmails->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvEmails->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    v->addWidget(lvEmails, 1);
    auto* buttons = new QHBoxLayout;
    btCopy = new QPushButton(tr("Copy"), this);
    btCopy->setObjectName("btCopy");
    btSaveAs = new QPushButton(tr("Save as…"), this);
    btSaveAs->setObjectName("btSaveAs");
    btClose = new QPushButton(tr("Close"), this);
    btClose->setObjectName("btClose");
    buttons->addWidget(btCopy);
    buttons->addWidget(btSaveAs);
    buttons->addStretch();
    buttons->addWidget(btClose);
    v->addLayout(buttons);
    resize(460, 420);

    connect(txtSearch, &QLineEdit::textChanged, this, [this] { txtSearchChange(); });
    connect(btCopy, &QPushButton::clicked, this, [this] { btCopyClick(); });
    connect(btSaveAs, &QPushButton::clicked, this, [this] { btSaveAsClick(); });
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmOEEmails::SetAddresses(const std::vector<TEntry>& entries, const QString& source)
{
    // Sorting is off while items are added so each insert does not re-sort the list.
    lvEmails->setSortingEnabled(false);
    lvEmails->clear();
    bool counted = false;
    for (const TEntry& entry : entries) {
        auto* item = new TCountItem(lvEmails);
        item->setText(0, QString::fromStdString(entry.first));
        // A count of -1 leaves the cell blank, but -1 is still stored below for sorting.
        if (entry.second >= 0) {
            item->setText(1, QString::number(entry.second));
            counted = true;
        }
        item->setData(1, Qt::UserRole, entry.second);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    lvEmails->setColumnHidden(1, !counted);
    lvEmails->setSortingEnabled(true);
    // With counts, the most frequent addresses come first; otherwise addresses run from A to Z.
    lvEmails->sortByColumn(counted ? 1 : 0, counted ? Qt::DescendingOrder : Qt::AscendingOrder);
    source_ = source;
    txtSearchChange();
}

void TfrmOEEmails::txtSearchChange()
{
    const QString wanted = txtSearch->text().trimmed();
    for (int i = 0; i < lvEmails->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvEmails->topLevelItem(i);
        // An empty or all-space search shows every row; matching is a case-insensitive substring
        // test on the address.
        item->setHidden(!wanted.isEmpty() && !item->text(0).contains(wanted, Qt::CaseInsensitive));
    }
    const int shown = static_cast<int>(ShownAddresses().size());
    const int all = lvEmails->topLevelItemCount();
    const QString gathered = all == 1 ? tr("1 address gathered") : tr("%1 addresses gathered").arg(all);
    lbSummary->setText(wanted.isEmpty() ? tr("%1 into %2").arg(gathered, source_)
                                        : tr("%1 into %2; %3 shown").arg(gathered, source_).arg(shown));
    btCopy->setEnabled(shown > 0);
    btSaveAs->setEnabled(shown > 0);
}

QStringList TfrmOEEmails::ShownAddresses() const
{
    QStringList shown;
    for (int i = 0; i < lvEmails->topLevelItemCount(); ++i)
        if (!lvEmails->topLevelItem(i)->isHidden()) shown << lvEmails->topLevelItem(i)->text(0);
    return shown;
}

void TfrmOEEmails::btCopyClick()
{
    // The selected addresses when some are selected, else all that are shown.
    QStringList chosen;
    // Rows can stay selected after a search hides them, so hidden ones are filtered out here.
    for (QTreeWidgetItem* item : lvEmails->selectedItems())
        if (!item->isHidden()) chosen << item->text(0);
    if (chosen.isEmpty()) chosen = ShownAddresses();
    // A newline also follows the last address, as in the saved file.
    QApplication::clipboard()->setText(chosen.join('\n') + '\n');
}

void TfrmOEEmails::btSaveAsClick()
{
    const QString file = services_.SaveFile(this, tr("Save Email Addresses"), tr("Text Files (*.txt);;All Files (*)"),
                                            QStringLiteral("Emails.txt"));
    // An empty name means the save dialog was cancelled.
    if (file.isEmpty()) return;
    QSaveFile out(file);
    const QByteArray text = (ShownAddresses().join('\n') + '\n').toUtf8();
    // A failed open, a short write or a failed commit each lead to the error box; only commit
    // replaces the target file.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        services_.ErrorBox(this, tr("Unable to save the addresses to %1:\n%2").arg(file, out.errorString()));
}

} // namespace velmora
