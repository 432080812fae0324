#pragma once
// Runs a source's worker thread from the command line: a folder-tree fill, then
// optionally an extraction run over the ticked folders, pumping the main-thread
// queue while the worker works.
#include "cli/Options.h"
#include "cli/TerminalWindow.h"
#include "core/Thread.h"

#include <memory>
#include <string>

namespace velmora {

class TExtractionThread;
struct TOLThreadParam;

// The two kinds of store the command line reads, behind one face.
class TCliSource {
public:
    virtual ~TCliSource() = default;
    // A thread that fills the window's folder tree.
    virtual std::unique_ptr<TExtractionThread> MakeTreeFill(TTerminalWindow& window,
                                                            TMainThreadDispatcher& dispatcher) = 0;
    // A thread that runs the job over the ticked folders; freed by itself.
    virtual TExtractionThread* MakeExtraction(const TOLThreadParam& job, TTerminalWindow& window,
                                              TMainThreadDispatcher& dispatcher) = 0;
    // Whether a finished fill succeeded (the thread's success flag).
    virtual bool FillSucceeded(const TExtractionThread& fill) const = 0;
    virtual std::string Describe() const = 0;
};

std::unique_ptr<TCliSource> MakeInternetStoreSource(const TCliOptions& options);
std::unique_ptr<TCliSource> MakeOutlookSource(const TCliOptions& options);

} // namespace velmora
