#pragma once
// The two kinds of store the wizard reads, behind one face: the thread that fills
// the folder tree and the thread that runs a job, for the location on "Welcome".
#include "core/ExtractionThread.h"
#include "core/OLThreadParam.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class TWizardSource {
public:
    virtual ~TWizardSource() = default;
    virtual std::unique_ptr<TExtractionThread> MakeTreeFill(TExtractWindow& window,
                                                            TMainThreadDispatcher& dispatcher) = 0;
    // Frees itself when it ends (the caller sets FreeOnTerminate).
    virtual TExtractionThread* MakeExtraction(const TOLThreadParam& job, TExtractWindow& window,
                                              TMainThreadDispatcher& dispatcher) = 0;
    virtual bool FillSucceeded(const TExtractionThread& fill) const = 0;
};

// A folder of .eml files, a Maildir, a folder of mbox files or one mbox file.
std::unique_ptr<TWizardSource> MakeInternetMessageSource(const std::string& location);
// The .pst files of the profile; the first is the default store.
std::unique_ptr<TWizardSource> MakeOutlookProfileSource(const std::vector<std::string>& pstFiles);

} // namespace velmora
