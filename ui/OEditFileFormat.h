#pragma once
// TfrmOEFileNameEdit: the file-name format with an insert menu of the tokens, a
// live preview, "Default", "Save" and "Cancel".
#include <QDialog>

class QLineEdit;
class QMenu;
class QPushButton;

namespace velmora {

class TfrmOEFileNameEdit final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOEFileNameEdit(QWidget* parent = nullptr);

    QLineEdit* txtFileFormat = nullptr;
    QLineEdit* txtPreview = nullptr;
    QPushButton* btInsert = nullptr;
    QPushButton* btDefault = nullptr;
    QPushButton* btSave = nullptr;
    QPushButton* btClose = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // The text an insert-menu item puts in, by its tag (1..14); "" for others.
    static QString InsertedText(int tag);

    void txtFileFormatChange();
    void btInsertClick();
    void mnuOriginalItemClick(int tag);
    void btDefaultClick();
};

} // namespace velmora
