#include "sources/oe/MessageReadAhead.h"

#include "sources/oe/MessageDate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

using namespace storens;

namespace {

constexpr DWORD kReadPiece = 64u << 10;
// A size from the folder is only a hint for the text's first allocation.
constexpr std::uint64_t kMaxReserve = 256u << 20;
// The most one Read is asked for once the whole text is wanted.
constexpr std::size_t kMaxRead = 64u << 20;

// A message's text, read straight into memory that is not cleared first (the
// parser only ever sees the bytes read).
class TTextBuffer {
public:
    explicit TTextBuffer(std::size_t capacity) { Grow(std::max<std::size_t>(capacity, kReadPiece)); }
    std::string_view Text() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    // Room for at least want more bytes after the text (growing only when there
    // is less), handed out up to limit bytes.
    char* Room(std::size_t want, std::size_t limit, std::size_t& room)
    {
        if (capacity_ - size_ < want)
            Grow(std::max(capacity_ * 2, size_ + want));
        room = std::min(capacity_ - size_, limit);
        return data_.get() + size_;
    }
    void Added(std::size_t count) { size_ += count; }

private:
    void Grow(std::size_t capacity)
    {
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0)
            std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

} // namespace

TMessageReadAhead::TMessageReadAhead(IStoreFolder& folder, TLimits limits, std::function<bool()> stop)
    : folder_(folder), limits_(limits), stop_(std::move(stop))
{
    props_.cbSize = MESSAGEPROPS_SIZE;
}

TMessageReadAhead::~TMessageReadAhead()
{
    if (reader_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        room_.notify_all();
        reader_.join(); // the reader closes the enumeration as it ends
        return;
    }
    if (propsHeld_)
        folder_.FreeMessageProps(props_);
    if (handle_ != 0)
        folder_.GetMessageClose(handle_);
}

TFolderMessage TMessageReadAhead::ReadOne(MESSAGEPROPS& props)
{
    TFolderMessage message;
    message.Size = props.cbMessage;
    if (props.fReceivedKnown)
        message.Date = UnixFromFileTime(props.ftReceived);
    if (DateCheck && message.Date && !DateCheck(message.Date)) {
        message.State = TFolderMessage::TState::OutsideWindow;
        return message;
    }
    bool dateDecided = !DateCheck || message.Date;
    try {
        std::unique_ptr<IStream> stream;
        if (FAILED(folder_.OpenMessage(props.dwMessageId, stream)) || !stream) {
            message.State = TFolderMessage::TState::OpenFailed;
            return message;
        }
        // The count of bytes read is what is kept, so that a NUL byte in a message
        // does not cut off the rest of its piece. Until the date is decided the
        // text comes in small pieces (a message outside the window is not read
        // whole); then in as few reads as its size allows, one more to see the end.
        TTextBuffer buffer(static_cast<std::size_t>(std::min(props.cbMessage, kMaxReserve)) + 1);
        for (;;) {
            std::size_t room = 0;
            char* at = buffer.Room(1, dateDecided ? kMaxRead : kReadPiece, room);
            DWORD got = 0;
            if (FAILED(stream->Read(at, static_cast<DWORD>(room), &got))) {
                message.State = TFolderMessage::TState::ReadFailed;
                return message;
            }
            if (got == 0)
                break;
            const std::size_t before = buffer.Size();
            buffer.Added(got);
            if (!dateDecided && HeaderBlockEnd(buffer.Text(), before) != std::string::npos) {
                dateDecided = true;
                if (!DateCheck(HeaderDate(buffer.Text()))) {
                    message.State = TFolderMessage::TState::OutsideWindow;
                    return message;
                }
            }
        }
        stream->Release();
        const std::string_view text = buffer.Text();
        if (!message.Date)
            message.Date = HeaderDate(text);
        // A message that is all header decides at its end.
        if (!dateDecided && !DateCheck(message.Date)) {
            message.State = TFolderMessage::TState::OutsideWindow;
            return message;
        }
        // Digests are work the saving thread does itself when it gets there first:
        // they are taken here only while it is busy (not waiting for this very
        // message), so that the two threads share them by which has time to spare.
        // Reading each message when taken, they are the saving's.
        const bool digestHere = limits_.Messages > 0 && SavingThreadBusy();
        message.Parsed = TAttachmentSaver::ParseMessage(text, Ahead.Digests && !digestHere ? withoutDigests_ : Ahead);
        message.State = TFolderMessage::TState::Parsed;
    } catch (...) {
        message.Parsed = {};
        message.State = TFolderMessage::TState::Unhandled;
    }
    return message;
}

void TMessageReadAhead::ReaderLoop()
{
    try {
        HRESULT hr = folder_.GetFirstMessage(0, 0, MESSAGEID_FIRST, props_, handle_);
        while (hr == S_OK) {
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [this] {
                    return quit_ ||
                           (ready_.size() < static_cast<std::size_t>(limits_.Messages) &&
                            (heldBytes_ == 0 || heldBytes_ + props_.cbMessage <= limits_.Bytes));
                });
                if (quit_) {
                    folder_.FreeMessageProps(props_);
                    break;
                }
            }
            TFolderMessage message;
            if (stop_ && stop_())
                message.State = TFolderMessage::TState::NotRead;
            else
                message = ReadOne(props_);
            folder_.FreeMessageProps(props_);
            // The saving thread ends the folder at either, as a plain loop does.
            const bool last = message.State == TFolderMessage::TState::OpenFailed ||
                              message.State == TFolderMessage::TState::NotRead;
            {
                std::lock_guard lock(mutex_);
                heldBytes_ += message.Size;
                ready_.push_back(std::move(message));
            }
            arrived_.notify_one();
            if (last)
                break;
            hr = folder_.GetNextMessage(handle_, 0, props_);
        }
    } catch (...) {
        // Out of memory in the store's own calls: the folder ends here.
    }
    if (handle_ != 0)
        folder_.GetMessageClose(handle_);
    handle_ = 0;
    {
        std::lock_guard lock(mutex_);
        readerEnded_ = true;
    }
    arrived_.notify_one();
}

bool TMessageReadAhead::SavingThreadBusy()
{
    std::lock_guard lock(mutex_);
    return !savingThreadWaits_;
}

bool TMessageReadAhead::Advance()
{
    if (ended_)
        return false;
    if (propsHeld_) {
        folder_.FreeMessageProps(props_);
        propsHeld_ = false;
    }
    const HRESULT hr = started_ ? folder_.GetNextMessage(handle_, 0, props_)
                                : folder_.GetFirstMessage(0, 0, MESSAGEID_FIRST, props_, handle_);
    started_ = true;
    if (hr != S_OK) {
        ended_ = true;
        return false;
    }
    propsHeld_ = true;
    return true;
}

bool TMessageReadAhead::Next()
{
    if (!nextCalled_) {
        nextCalled_ = true;
        withoutDigests_ = Ahead;
        withoutDigests_.Digests = false;
        // Started here, not on construction, so that DateCheck and Ahead are set
        // before the reader reads them.
        if (limits_.Messages > 0)
            reader_ = std::thread([this] { ReaderLoop(); });
    }
    if (limits_.Messages <= 0)
        return Advance();
    std::unique_lock lock(mutex_);
    // The message taken before has been dealt with.
    if (takenBytes_ > 0) {
        heldBytes_ -= takenBytes_;
        takenBytes_ = 0;
        lock.unlock();
        room_.notify_one();
        lock.lock();
    }
    savingThreadWaits_ = ready_.empty() && !readerEnded_;
    arrived_.wait(lock, [this] { return !ready_.empty() || readerEnded_; });
    savingThreadWaits_ = false;
    return !ready_.empty();
}

TFolderMessage TMessageReadAhead::Take()
{
    if (limits_.Messages <= 0) {
        if (!propsHeld_)
            return {};
        TFolderMessage message = ReadOne(props_);
        folder_.FreeMessageProps(props_);
        propsHeld_ = false;
        return message;
    }
    TFolderMessage message;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty())
            return {};
        message = std::move(ready_.front());
        ready_.pop_front();
        takenBytes_ = message.Size;
    }
    room_.notify_one();
    return message;
}

} // namespace velmora
