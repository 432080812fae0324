// Walks the wizard through every page and dialog for both store kinds, finishes a
// run of each, and writes one PNG per view: what scripts/screenshots shows.
//   velmora-screenshots OUTDIR TAG STORE PSTFILE
#include "platform/os/Registry.h"
#include "ui/Application.h"
#include "ui/OAbout.h"
#include "ui/OEditFileFormat.h"
#include "ui/OEmails.h"
#include "ui/OMain.h"
#include "ui/OProgForm.h"
#include "ui/Product.h"
#include "ScriptedServices.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <tuple>

using namespace velmora;

namespace {

// Set once in main; Shot builds each file name OUTDIR/NAME-TAG.png from them.
QString outDir, tag;

// Runs a local event loop for ms milliseconds so that layout and painting catch up before a grab;
// the caller is blocked meanwhile.
void Settle(int ms = 150)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Shot(QWidget& widget, const QString& name)
{
    Settle();
    const QString file = outDir + "/" + name + "-" + tag + ".png";
    // A failed save is reported on stderr but does not stop the walk; each written file is printed
    // on stdout.
    if (!widget.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else std::printf("%s\n", qPrintable(file));
}

// The scripted services only record a box's text, so the box is rebuilt here as a real message box
// to be pictured.
void ShotBox(QMessageBox::Icon icon, const QString& text, const QString& name, bool question)
{
    QMessageBox box(icon, ProductTitle, text, question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.show();
    Shot(box, name);
}

// Polls for the end of a run, waiting up to 50 ms for events at a time, then settles 300 ms for
// the finished page.
void WaitForRun(TfrmOEMain& window)
{
    while (window.Running) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    Settle(300);
}

} // namespace

int main(int argc, char** argv)
{
    TVelmoraApplication app(argc, argv);
    // A wrong argument count ends with exit code 2 before any window is built.
    if (argc != 5) {
        std::fprintf(stderr, "usage: velmora-screenshots OUTDIR TAG STORE PSTFILE\n");
        return 2;
    }
    outDir = argv[1];
    tag = argv[2];
    const QString store = argv[3], pst = argv[4];
    QDir().mkpath(outDir);

    test::TScriptedServices services;
    TRegistry registry;
    TfrmOEMain window(registry, services, nullptr, 0);
    window.show();
    // The box the wizard has just asked for.
    const auto lastError = [&services] { return services.Errors.value(services.Errors.size() - 1); };
    // lastError reads the newest recorded error; with none recorded, QStringList::value returns an
    // empty string.
    Shot(window, "01-welcome");
    window.btViewEmailsClick(); // nothing gathered yet into the destination
    ShotBox(QMessageBox::Critical, lastError(), "01b-no-emails", false);

    // An empty store field makes Next fail with an error box.
    window.txtStoreLocation->clear();
    window.btNextClick();
    ShotBox(QMessageBox::Critical, lastError(), "02-error-no-store", false);

    window.txtStoreLocation->setText(store);
    window.btNextClick();
    Shot(window, "03-folders-internet");
    for (auto [title, prompt, name] : {std::tuple{"Find a Mailbox", "Enter a Mailbox name (partial)", "03b-find-box"},
                                       std::tuple{"Add new Extension", "Extension", "03c-add-extension-box"}}) {
        QInputDialog box(&window);
        box.setWindowTitle(title);
        box.setLabelText(prompt);
        box.show();
        Shot(box, name);
    }
    // With every folder unticked, Next refuses to leave the folder page.
    window.btFolderUnselectAllClick();
    window.btNextClick();
    ShotBox(QMessageBox::Critical, lastError(), "04-error-no-folder", false);
    window.btFolderSelectAllClick();
    window.btNextClick();
    Shot(window, "05-options");
    {
        // A start day after the end day keeps the wizard on the page.
        const QDateTime from = window.dtpFrom->dateTime(), to = window.dtpTo->dateTime();
        const bool used = window.cbUseDate->isChecked();
        window.cbUseDate->setChecked(true);
        window.dtpFrom->setDateTime(QDateTime(QDate(2024, 3, 12), QTime(0, 0)));
        window.dtpTo->setDateTime(QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
        window.btNextClick();
        ShotBox(QMessageBox::Critical, lastError(), "05b-error-date-window",
                false);
        // The saved dates and tick are put back so that the later run uses the values the wizard
        // started with.
        window.dtpFrom->setDateTime(from);
        window.dtpTo->setDateTime(to);
        window.cbUseDate->setChecked(used);
    }
    window.btNextClick();
    Shot(window, "06-options2");

    {
        TfrmOEFileNameEdit dialog(&window);
        dialog.txtFileFormat->setText("[FullFolderName]\\[OriginalFileName]");
        dialog.show();
        Shot(dialog, "07-format-dialog");
        // btInsertClick pops up the insert menu, which is pictured and then hidden again.
        dialog.btInsertClick();
        Shot(*dialog.PopupMenu1, "08-format-insert-menu");
        dialog.PopupMenu1->hide();
    }
    {
        TfrmOEAbout about(ProductTitle, &window);
        about.show();
        Shot(about, "09-about");
    }
    window.btHelpClick();
    Shot(*window.pmnuHelp, "10-help-menu");
    window.pmnuHelp->hide();
    {
        TfrmOEProgress progress(&window);
        progress.Start("Checking...");
        progress.ShowStatus("Getting Windows Mail Folders... Wait...");
        Shot(progress, "11-progress");
        // ShutUp hides the progress window again.
        progress.ShutUp();
    }
    ShotBox(QMessageBox::Question, "Do you really want to close the program ?", "12-confirm-close", true);

    window.btNextClick(); // starts the run
    Shot(window, "13-processing-internet");
    // The finished page is only shot after the run thread ends.
    WaitForRun(window);
    Shot(window, "14-finished-internet");
    // btViewEmailsClick hands the address dialog to RunDialog, which calls this answer; it shoots
    // the list before and after a search and returns true.
    services.DialogAnswer = [](QDialog& dialog) {
        auto& emails = dynamic_cast<TfrmOEEmails&>(dialog);
        emails.show();
        Shot(emails, "14b-grabbed-emails");
        emails.txtSearch->setText("org");
        Shot(emails, "14c-grabbed-emails-search");
        return true;
    };
    window.btViewEmailsClick();
    // Cleared so that later dialogs are cancelled instead of being shot again.
    services.DialogAnswer = nullptr;

    // Back from the finished page returns to Welcome for the Outlook pass.
    window.btBackClick();
    window.rbOutlook->setChecked(true);
    window.txtPstFiles->setText(pst);
    Shot(window, "15-welcome-outlook");
    window.btNextClick();
    Shot(window, "16-folders-outlook");
    // From the folder page, Next goes to the options, then to the second options page, then starts
    // the run.
    window.btNextClick();
    window.btNextClick();
    window.btNextClick();
    WaitForRun(window);
    Shot(window, "17-finished-outlook");

    // A queued Yes answers the close question so the window closes.
    services.ConfirmAnswers = {true};
    window.close();
    // The exit code is 0 even when a picture could not be written.
    return 0;
}
