/*
 * Catches any exception that escapes Qt's event delivery and reports it in an error box instead of
 * letting it end the program; the failed event then counts as not handled.
 */
#include "ui/Application.h"

#include "ui/UiServices.h"

#include <QMessageBox>

#include <exception>

namespace velmora {

TVelmoraApplication::TVelmoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVelmoraApplication::notify(QObject* receiver, QEvent* event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("An unexpected error occurred.");
    }
    if (services_) {
        services_->ErrorBox(activeWindow(), message);
    } else {
        // Without services_, a temporary TDesktopServices shows the box.
        TDesktopServices desktop;
        desktop.ErrorBox(activeWindow(), message);
    }
    return false;
}

} // namespace velmora
