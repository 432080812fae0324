/*
 * Adapts the Outlook worker, TOutlookTreeFill, to the TCliSource face; its boolean argument is
 * true for the folder-tree fill and false for an extraction with a job. MakeOutlookSource
 * registers the data file with MAPI as a profile before it creates the source, so every thread
 * made later opens that file.
 */
#include "cli/Sources.h"

#include "core/OLThreadParam.h"
#include "platform/mapi/Mapi.h"
#include "sources/outlook/OutlookTreeFill.h"

namespace velmora {
namespace {

class TOutlookSource final : public TCliSource {
public:
    explicit TOutlookSource(std::string file) : file_(std::move(file)) {}

    std::unique_ptr<TExtractionThread> MakeTreeFill(TTerminalWindow& window,
                                                    TMainThreadDispatcher& dispatcher) override
    {
        return std::make_unique<TOutlookTreeFill>(dispatcher, true, nullptr, window);
    }

    TExtractionThread* MakeExtraction(const TOLThreadParam& job, TTerminalWindow& window,
                                      TMainThreadDispatcher& dispatcher) override
    {
        return new TOutlookTreeFill(dispatcher, false, &job, window);
    }

    bool FillSucceeded(const TExtractionThread& fill) const override
    {
        // The cast holds because the fill passed here is the one MakeTreeFill made; both the
        // thread's own init flag and Ok must hold.
        return static_cast<const TOutlookTreeFill&>(fill).IsInitOk() && fill.Ok;
    }

    std::string Describe() const override { return "the Outlook data file " + file_; }

private:
    std::string file_;
};

} // namespace

std::unique_ptr<TCliSource> MakeOutlookSource(const TCliOptions& options)
{
    // The profile is the one .pst file, as the default store; --profile names it.
    if (options.Profile.empty()) {
        mapi::UsePstFileAsDefaultProfile(options.OutlookFile);
    } else {
        mapi::SetPstProfile(options.Profile, mapi::PstProfile{{options.OutlookFile}, 0});
        // The named profile is also made the default, so the threads open it just as in the
        // unnamed case.
        mapi::SetDefaultProfile(options.Profile);
    }
    return std::make_unique<TOutlookSource>(options.OutlookFile);
}

} // namespace velmora
