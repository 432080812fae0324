#pragma once
// TfrmOEProgress: a small always-on-top window with one status line, shown while
// the main window waits (folder-tree fill, stopping a run). It disables the
// window that was active when it started and enables it again when shut.
#include <QDialog>
#include <QPointer>

class QGroupBox;
class QLabel;

namespace velmora {

class TfrmOEProgress final : public QDialog {
    Q_OBJECT
public:
    // owner: the window to disable when no window is active.
    explicit TfrmOEProgress(QWidget* owner = nullptr);

    // Disables the active window, sets the caption ("Copy" for an empty one) and shows.
    void Start(const QString& caption);
    void ShowStatus(const QString& text);
    void SetCaption(const QString& text);
    // Enables the remembered window again, forgets it and hides.
    void ShutUp();

    QLabel* lbStatus = nullptr;
    QWidget* DisabledWindow() const { return disabled_; }

protected:
    void keyPressEvent(QKeyEvent* event) override; // AnyKey: every key is swallowed
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    QPointer<QWidget> owner_;
    QPointer<QWidget> disabled_;
};

} // namespace velmora
