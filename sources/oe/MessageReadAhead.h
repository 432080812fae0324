#pragma once
// The messages of one store folder, in store order, read and parsed ahead of the
// thread that saves them: while that thread names and writes the files of one
// message, a thread of this object's own reads and parses the next few. Only
// that thread touches the folder while the object lives; the saving thread only
// takes what it hands over, in order, so that everything the run shows stays as
// in a run that reads each message when it comes to it. With a window of 0
// messages it is that run: every message is read on the calling thread when taken.
#include "core/AttachmentSaver.h"
#include "platform/storens/StoreNamespace.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {

// One message of the folder as it is handed over.
struct TFolderMessage {
    enum class TState {
        Parsed,     // read whole and parsed
        OpenFailed, // the folder would not open it; the rest of the folder goes unread
        ReadFailed, // its text could not be read
        Unhandled,  // the read or the parse failed unexpectedly (out of memory)
        NotRead,    // a stop was asked for before it was read
        OutsideWindow, // refused by DateCheck: not parsed (nor opened, with a received time)
    };
    TState State = TState::NotRead;
    TParsedMessage Parsed;
    // The message's date in seconds since the Unix epoch: the store's received
    // time where it recorded one, else the Date field; none when undated.
    std::optional<std::int64_t> Date;
    // The bytes this message holds in the window, by the folder's size of it.
    std::uint64_t Size = 0;
};

class TMessageReadAhead {
public:
    struct TLimits {
        // Messages read ahead of the one being saved; 0 reads each when taken.
        int Messages = 3;
        // The messages held (read ahead or being saved) may together be this
        // large; a larger one is read only when nothing else is held.
        std::uint64_t Bytes = 8u << 20;
    };

    // Reads folder (not owned; it must outlive this object) from the first Next
    // on. stop is asked before each message is read ahead: once it holds, nothing
    // more is read.
    TMessageReadAhead(storens::IStoreFolder& folder, TLimits limits, std::function<bool()> stop);
    // Ends the reading, drops what was read ahead and closes the enumeration.
    ~TMessageReadAhead();
    TMessageReadAhead(const TMessageReadAhead&) = delete;
    TMessageReadAhead& operator=(const TMessageReadAhead&) = delete;

    // The run's date window, set before the first Next: asked with each message's
    // date (none: undated). With a received time the store recorded, a message it
    // refuses is not opened; else the Date field decides, read from the header
    // block alone. Called on the reading thread.
    std::function<bool(std::optional<std::int64_t> date)> DateCheck;
    // What the reading thread does for the saving one with each message it parses
    // (TAttachmentSaver::ParseAhead), set before the first Next.
    TParseAhead Ahead;

    // Whether the folder has a next message, waiting for the reader when needed.
    // The message taken before counts toward the window until this call.
    bool Next();
    // The message Next found. With a window of 0 it is read now.
    TFolderMessage Take();

private:
    // Reads and parses the message props describes; the folder's calls in the
    // order a plain reading loop makes them.
    TFolderMessage ReadOne(storens::MESSAGEPROPS& props);
    void ReaderLoop();
    // Whether the saving thread is at work, not waiting in Next for a message.
    bool SavingThreadBusy();
    // Sequential mode: moves to the next message of the enumeration.
    bool Advance();

    storens::IStoreFolder& folder_;
    const TLimits limits_;
    const std::function<bool()> stop_;

    // The enumeration: the reader thread's alone, or the caller's in sequential mode.
    storens::MESSAGEPROPS props_;
    storens::HENUMSTORE handle_ = 0;
    bool started_ = false;
    bool propsHeld_ = false;
    bool ended_ = false;

    // Shared with the reader thread.
    std::mutex mutex_;
    std::condition_variable room_;  // the reader waits for it
    std::condition_variable arrived_; // the saving thread waits for it
    std::deque<TFolderMessage> ready_;
    std::uint64_t heldBytes_ = 0; // ready_ and the message being saved
    std::uint64_t takenBytes_ = 0;
    bool readerEnded_ = false;
    bool savingThreadWaits_ = false; // in Next, with nothing ready
    bool quit_ = false;
    std::thread reader_;
    // Ahead without the digests, for the messages parsed while the saving thread
    // waits for them.
    TParseAhead withoutDigests_;
    bool nextCalled_ = false;
};

} // namespace velmora
