/*
 * Carries out the TUiServices calls with Qt's standard message boxes, input and file dialogs,
 * desktop URL handling and QSoundEffect. Each call blocks until the person has answered or, for
 * PlaySound, until the sound ends, fails or a timer runs out.
 */
#include "ui/UiServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace velmora {

void TDesktopServices::ErrorBox(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool TDesktopServices::ConfirmBox(QWidget* parent, const QString& text)
{
    // No is the default button, so pressing Enter without choosing declines.
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool TDesktopServices::InputBox(QWidget* parent, const QString& title, const QString& prompt, QString& text)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, text, &ok);
    // On cancel text keeps the caller's value.
    if (ok) text = answer;
    return ok;
}

QString TDesktopServices::BrowseFolder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

QStringList TDesktopServices::OpenFiles(QWidget* parent, const QString& title, const QString& filter,
                                        const QString& start, bool several)
{
    if (several) return QFileDialog::getOpenFileNames(parent, title, start, filter);
    const QString one = QFileDialog::getOpenFileName(parent, title, start, filter);
    // The single chooser gives an empty string on cancel; it becomes an empty list so both modes
    // report cancel alike.
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString TDesktopServices::SaveFile(QWidget* parent, const QString& title, const QString& filter,
                                   const QString& start)
{
    return QFileDialog::getSaveFileName(parent, title, start, filter);
}

bool TDesktopServices::RunDialog(QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

void TDesktopServices::OpenLocation(const QString& location)
{
    const QUrl url = location.contains(QLatin1String("://")) ? QUrl(location) : QUrl::fromLocalFile(location);
    QDesktopServices::openUrl(url);
}

void TDesktopServices::PlaySound(const QString& file)
{
    // Without a sound device QSoundEffect may never report the end: the wait is
    // bounded by the sound's own length plus a margin, and by an error.
    QSoundEffect effect;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Error) loop.quit();
        // Loading can finish after setSource returns, so play also starts here when the status
        // turns Ready.
        if (effect.status() == QSoundEffect::Ready) effect.play();
    });
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (!effect.isPlaying()) loop.quit();
    });
    // Example: a 40000-byte file waits at most 40000 / 8 + 1000 = 6000 ms; the cap is 15000 ms,
    // and a missing file (size 0) waits 1000 ms.
    const qint64 bytes = QFileInfo(file).size();
    // At the slowest common rate (8 kHz, 8-bit mono) a byte is 1/8 ms.
    limit.start(static_cast<int>(std::min<qint64>(bytes / 8 + 1000, 15000)));
    effect.setSource(QUrl::fromLocalFile(file));
    // If loading already finished inside setSource, no later statusChanged would start playback,
    // so it starts here.
    if (effect.status() == QSoundEffect::Ready) effect.play();
    loop.exec();
}

} // namespace velmora
