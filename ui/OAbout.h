#pragma once
// TfrmOEAbout: the product title in bold over our artwork, closed by "Thanks".
#include <QDialog>

class QLabel;

namespace velmora {

class TfrmOEAbout final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOEAbout(const QString& productTitle, QWidget* parent = nullptr);
    QLabel* lbProgramName = nullptr;
};

} // namespace velmora
