#pragma once
// The wizard's application object: an exception that leaves an event handler is
// shown in the standard error box and the window stays.
#include <QApplication>

namespace velmora {

class TUiServices;

class TVelmoraApplication final : public QApplication {
public:
    TVelmoraApplication(int& argc, char** argv);
    // Where the error box goes; the desktop's boxes until set.
    void SetServices(TUiServices* services) { services_ = services; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    TUiServices* services_ = nullptr;
};

} // namespace velmora
