#pragma once
// Everything the wizard asks of the person or of the desktop goes through one
// object: message and input boxes, file choosers, modal dialogs, opening folders
// and addresses, playing a sound. The program uses TDesktopServices; the tests
// answer these calls themselves, so that no test waits on a modal loop.
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace velmora {

class TUiServices {
public:
    virtual ~TUiServices() = default;

    // An error box with one OK button.
    virtual void ErrorBox(QWidget* parent, const QString& text) = 0;
    // A confirmation box with Yes and No; true for Yes.
    virtual bool ConfirmBox(QWidget* parent, const QString& text) = 0;
    // An input box; false when cancelled, else text holds the answer.
    virtual bool InputBox(QWidget* parent, const QString& title, const QString& prompt, QString& text) = 0;
    // A folder browser; "" when cancelled.
    virtual QString BrowseFolder(QWidget* parent, const QString& title, const QString& start) = 0;
    // A file chooser for existing files; empty when cancelled.
    virtual QStringList OpenFiles(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& start, bool several) = 0;
    // A file chooser for a file to write; "" when cancelled.
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& start) = 0;
    // Shows a dialog modally; true when it closed with OK.
    virtual bool RunDialog(QDialog& dialog) = 0;
    // Opens a folder, file or address with the desktop's handler.
    virtual void OpenLocation(const QString& location) = 0;
    // Plays a sound file and returns when it has finished, or after a bounded wait.
    virtual void PlaySound(const QString& file) = 0;
};

class TDesktopServices final : public TUiServices {
public:
    void ErrorBox(QWidget* parent, const QString& text) override;
    bool ConfirmBox(QWidget* parent, const QString& text) override;
    bool InputBox(QWidget* parent, const QString& title, const QString& prompt, QString& text) override;
    QString BrowseFolder(QWidget* parent, const QString& title, const QString& start) override;
    QStringList OpenFiles(QWidget* parent, const QString& title, const QString& filter, const QString& start,
                          bool several) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& start) override;
    bool RunDialog(QDialog& dialog) override;
    void OpenLocation(const QString& location) override;
    void PlaySound(const QString& file) override;
};

} // namespace velmora
