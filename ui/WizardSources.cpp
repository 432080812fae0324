/*
 * Provides the two TWizardSource kinds: one builds TWinMailExtracter threads over a message
 * location, the other TOutlookTreeFill threads over a MAPI profile. Each hands out a tree-fill
 * thread owned through unique_ptr and an extraction thread as a raw pointer, and judges whether a
 * finished fill succeeded. The Outlook factory registers the given .pst files as a named profile
 * and makes it the default before returning.
 */
#include "ui/WizardSources.h"

#include "platform/mapi/Mapi.h"
#include "sources/oe/WinMailExtracter.h"
#include "sources/outlook/OutlookTreeFill.h"

namespace velmora {

namespace {

class TInternetMessageSource final : public TWizardSource {
public:
    explicit TInternetMessageSource(std::string location) : location_(std::move(location)) {}

    std::unique_ptr<TExtractionThread> MakeTreeFill(TExtractWindow& window, TMainThreadDispatcher& dispatcher) override
    {
        // The fill gets no job (nullptr) and its own store for the same location.
        return std::make_unique<TWinMailExtracter>(TWinMailMode::FolderTree, nullptr, window, dispatcher, Store());
    }

    TExtractionThread* MakeExtraction(const TOLThreadParam& job, TExtractWindow& window,
                                      TMainThreadDispatcher& dispatcher) override
    {
        return new TWinMailExtracter(TWinMailMode::Extract, &job, window, dispatcher, Store());
    }

    bool FillSucceeded(const TExtractionThread& fill) const override { return fill.Ok; }

private:
    // Each call builds a new store with only the location set, so the fill and every extraction
    // get separate ones.
    TWinMailStore Store() const
    {
        TWinMailStore store;
        store.Settings.location = location_;
        return store;
    }
    std::string location_;
};

class TOutlookProfileSource final : public TWizardSource {
public:
    std::unique_ptr<TExtractionThread> MakeTreeFill(TExtractWindow& window, TMainThreadDispatcher& dispatcher) override
    {
        // true selects the tree-fill role; MakeExtraction passes false along with its job.
        return std::make_unique<TOutlookTreeFill>(dispatcher, true, nullptr, window);
    }

    TExtractionThread* MakeExtraction(const TOLThreadParam& job, TExtractWindow& window,
                                      TMainThreadDispatcher& dispatcher) override
    {
        return new TOutlookTreeFill(dispatcher, false, &job, window);
    }

    bool FillSucceeded(const TExtractionThread& fill) const override
    {
        // The cast holds because this source's MakeTreeFill built the thread; success needs both
        // IsInitOk and Ok.
        return static_cast<const TOutlookTreeFill&>(fill).IsInitOk() && fill.Ok;
    }
};

constexpr const char* ProfileName = "Velmora";

} // namespace

std::unique_ptr<TWizardSource> MakeInternetMessageSource(const std::string& location)
{
    return std::make_unique<TInternetMessageSource>(location);
}

std::unique_ptr<TWizardSource> MakeOutlookProfileSource(const std::vector<std::string>& pstFiles)
{
    mapi::PstProfile profile;
    for (const std::string& file : pstFiles) profile.files.emplace_back(file);
    // Registered under the fixed name, then made the default, before the source is built.
    mapi::SetPstProfile(ProfileName, std::move(profile));
    mapi::SetDefaultProfile(ProfileName);
    return std::make_unique<TOutlookProfileSource>();
}

} // namespace velmora
