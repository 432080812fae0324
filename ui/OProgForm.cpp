/*
 * A small always-on-top dialog that shows one status line while work runs. Start disables the
 * active window, or failing that the owner's window, and shows the dialog at the screen's
 * bottom-right corner. ShutUp re-enables that same window and hides the dialog. Key presses and
 * close requests are swallowed, so only ShutUp removes it.
 */
#include "ui/OProgForm.h"

#include "support/FormatSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace velmora {

// No parent widget: a child of the window it disables would be disabled with it.
TfrmOEProgress::TfrmOEProgress(QWidget* owner)
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("frmOEProgress");
    owner_ = owner;
    setWindowTitle(tr("Progress..."));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    auto* box = new QGroupBox(this);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(6, 4, 6, 4);
    lbStatus = new QLabel(tr("Status..."), box);
    lbStatus->setObjectName("lbStatus");
    lbStatus->setWordWrap(true);
    inner->addWidget(lbStatus);
    layout->addWidget(box);
    setMinimumSize(241, 47);
    resize(sizeHint().expandedTo(QSize(241, 47)).width(), 47);
    // The final size is the larger of 241x47 and the size hint in each dimension.
    resize(QSize(241, 47).expandedTo(sizeHint()));
    FormCreate();
}

void TfrmOEProgress::FormCreate()
{
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Lines the frame's bottom-right corner, title bar included, up with the screen's
        // bottom-right corner.
        move(area.width() - frameGeometry().width(), area.height() - frameGeometry().height());
    }
    // From the first progress window on, log and history times are 24-hour.
    TFormatSettings& fs = FormatSettings();
    const std::string sep(1, fs.TimeSeparator);
    // With ':' as the separator this gives "hh:nn:ss".
    fs.LongTimeFormat = "hh" + sep + "nn" + sep + "ss";
}

void TfrmOEProgress::Start(const QString& caption)
{
    QWidget* active = QApplication::activeWindow();
    if (!active && owner_) active = owner_->window();
    // The dialog never disables itself.
    if (active == this) active = nullptr;
    // Kept so ShutUp re-enables exactly this window, even if focus has moved since.
    disabled_ = active;
    if (disabled_) disabled_->setEnabled(false);
    SetCaption(caption);
    show();
    // Placed again after show, when the frame size includes its decorations.
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.width() - frameGeometry().width(), area.height() - frameGeometry().height());
    }
}

void TfrmOEProgress::ShowStatus(const QString& text) { lbStatus->setText(text); }

// An empty caption falls back to "Copy".
void TfrmOEProgress::SetCaption(const QString& text) { setWindowTitle(text.isEmpty() ? tr("Copy") : text); }

void TfrmOEProgress::ShutUp()
{
    if (disabled_) disabled_->setEnabled(true);
    disabled_ = nullptr;
    hide();
}

// Accepting every key stops Escape from rejecting the dialog.
void TfrmOEProgress::keyPressEvent(QKeyEvent* event) { event->accept(); }

void TfrmOEProgress::closeEvent(QCloseEvent* event) { event->ignore(); }

} // namespace velmora
