/*
 * Adapts the mail-store worker, TWinMailExtracter, to the TCliSource face. The same class serves
 * both the folder-tree fill and the extraction, chosen by its mode and by whether a job is passed.
 * Each thread gets its own store settings, built from the location given on the command line.
 */
#include "cli/Sources.h"

#include "core/OLThreadParam.h"
#include "sources/oe/WinMailExtracter.h"

namespace velmora {
namespace {

class TInternetStoreSource final : public TCliSource {
public:
    explicit TInternetStoreSource(std::string location) : location_(std::move(location)) {}

    std::unique_ptr<TExtractionThread> MakeTreeFill(TTerminalWindow& window,
                                                    TMainThreadDispatcher& dispatcher) override
    {
        return std::make_unique<TWinMailExtracter>(TWinMailMode::FolderTree, nullptr, window,
                                                   dispatcher, Store());
    }

    TExtractionThread* MakeExtraction(const TOLThreadParam& job, TTerminalWindow& window,
                                      TMainThreadDispatcher& dispatcher) override
    {
        // A raw pointer, since the thread is set to free itself once it ends.
        return new TWinMailExtracter(TWinMailMode::Extract, &job, window, dispatcher, Store());
    }

    bool FillSucceeded(const TExtractionThread& fill) const override { return fill.Ok; }

    std::string Describe() const override { return "the mail store at " + location_; }

private:
    // A fresh store value for each thread, holding only the location, so the fill and the run
    // share no store object.
    TWinMailStore Store() const
    {
        TWinMailStore store;
        store.Settings.location = location_;
        return store;
    }

    std::string location_;
};

} // namespace

std::unique_ptr<TCliSource> MakeInternetStoreSource(const TCliOptions& options)
{
    return std::make_unique<TInternetStoreSource>(options.Store);
}

} // namespace velmora
