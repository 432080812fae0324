#pragma once
// TfrmOEEmails: the e-mail addresses gathered into the destination, with the
// number of messages each came from where that is known, a search field that
// narrows the list as it is typed, and "Copy" / "Save as…" for the addresses
// shown.
#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace velmora {

class TUiServices;

class TfrmOEEmails final : public QDialog {
    Q_OBJECT
public:
    // An address and the number of messages it came from (-1: not known).
    using TEntry = std::pair<std::string, int>;

    TfrmOEEmails(TUiServices& services, QWidget* parent = nullptr);

    // Fills the list; source names where the addresses come from.
    void SetAddresses(const std::vector<TEntry>& entries, const QString& source);

    QLabel* lbSummary = nullptr;
    QLineEdit* txtSearch = nullptr;
    QTreeWidget* lvEmails = nullptr;
    QPushButton* btCopy = nullptr;
    QPushButton* btSaveAs = nullptr;
    QPushButton* btClose = nullptr;

    // The addresses the search leaves shown, in list order.
    QStringList ShownAddresses() const;

    void txtSearchChange();
    void btCopyClick();
    void btSaveAsClick();

private:
    TUiServices& services_;
    QString source_;
};

} // namespace velmora
