// velmora: the wizard that saves the attachments of stored e-mail as files.
#include "platform/os/Registry.h"
#include "ui/Application.h"
#include "ui/OMain.h"
#include "ui/UiServices.h"

#include <QMessageBox>

#include <exception>

int main(int argc, char** argv)
{
    velmora::TVelmoraApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setDesktopFileName("velmora");
    velmora::TDesktopServices services;
    // services is declared before the try block so it outlives the window and is still usable in
    // the catch.
    app.SetServices(&services);
    try {
        velmora::TRegistry registry;
        // A settings file that fails to load does not stop start-up: the person is told where it
        // was kept and the defaults are used.
        if (registry.LoadFailed())
            services.ErrorBox(nullptr, QStringLiteral("The settings file could not be read; it was kept as %1 and "
                                                      "the program starts with its defaults.")
                                           .arg(QString::fromStdString(registry.BadFileName())));
        velmora::TfrmOEMain window(registry, services);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        services.ErrorBox(nullptr, QString::fromUtf8(e.what()));
    }
    // Reached only after an exception; the error has been shown, and the exit code is still 0.
    return 0;
}
