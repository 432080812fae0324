// Runs one job through the wizard, driven by code on the offscreen platform: the
// folder-tree fill, every folder ticked, no downloads, no pauses, then the run.
// A probe thread meanwhile sends a blocking call to the window's thread every 20 ms
// and keeps the longest round trip.
//   velmora-wizard-run STORE DEST
// Prints: seconds=S max_roundtrip_ms=M probes=P files=F
#include "platform/os/Registry.h"
#include "tests/ui/ScriptedServices.h"
#include "ui/Application.h"
#include "ui/OMain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace velmora;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TVelmoraApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-wizard-run STORE DEST\n");
        return 2;
    }
    test::TScriptedServices services;
    TRegistry registry(""); // in memory: the user's settings stay untouched
    TfrmOEMain window(registry, services, nullptr, 0);
    window.show();
    window.cbGetEmbbededImages->setChecked(false);
    window.cbSkipDuplicates->setChecked(false);
    window.cbPauseBetweenMessages->setChecked(false);
    window.rbWindowsMail->setChecked(true);
    window.txtStoreLocation->setText(QString::fromLocal8Bit(argv[1]));
    window.txtOEDir->setText(QString::fromLocal8Bit(argv[2]));

    std::atomic<bool> done{false};
    std::atomic<long long> worst{0};
    std::atomic<int> probes{0};
    std::atomic<bool> probeEnded{false};
    QObject target;
    std::thread probe([&] {
        while (!done) {
            const auto start = Clock::now();
            QMetaObject::invokeMethod(&target, [] {}, Qt::BlockingQueuedConnection);
            const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            if (us > worst) worst = us;
            ++probes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        probeEnded = true;
    });

    const auto start = Clock::now();
    window.btNextClick(); // fill
    if (window.CurrentPageName() != "OutlookChoose") {
        done = true;
        while (!probeEnded) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        probe.join();
        std::fprintf(stderr, "the store could not be opened: %s\n", argv[1]);
        return 1;
    }
    window.btFolderSelectAllClick();
    window.btNextClick();
    window.btNextClick();
    window.btNextClick(); // the run
    while (window.Running) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    // The probe's last call may still wait for this thread.
    while (!probeEnded) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    probe.join();
    std::size_t files = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(argv[2]); it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) ++files;
    std::printf("seconds=%.3f max_roundtrip_ms=%.1f probes=%d files=%zu\n", seconds, worst / 1000.0, probes.load(), files);
    window.tmrThreadCompletion->stop();
    return 0;
}
