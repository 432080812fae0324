/*
 * Turns open files into IStream message texts that are read front to back in pieces. ChunkedStream
 * holds the buffering and the result rules of Read: it asks a derived Fill for the next piece,
 * hands it out in whatever sizes the caller wants, and remembers the end and the first failure.
 * FileMessageStream reads a whole file and drops a leading "From " line. MboxMessageStream checks
 * one message's separator and then reads its stretch of an mbox file, undoing ">From " quoting
 * with a state machine kept across pieces. FailedStream fails on every read.
 */
#include "platform/storens/MessageStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <new>
#include <string_view>
#include <unistd.h>

namespace velmora::storens {

namespace {

// Size of each piece a Fill reads: 64 << 10 = 65536 bytes.
constexpr std::size_t kChunk = 64u << 10;

// Reads up to count bytes at offset; -1 on error.
ssize_t PreadFully(int fd, char* buffer, std::size_t count, std::uint64_t offset)
{
    // Calls pread until count bytes are in, the file ends or a real error occurs, and retries
    // EINTR. At end of file it returns the short count, which callers treat as the end. On -1 the
    // bytes already read are given up and errno is the one pread set.
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // pread returning 0 means end of file: with 100 bytes left and count 65536 the result is
        // 100.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Hands out the bytes that Fill produces, in pieces of whatever size Read asks for.
class ChunkedStream : public IStream {
public:
    // *pcbRead is zeroed first, so every failure reports 0. Bytes move from pending_ starting at
    // taken_ into pv. When pending_ is used up it is emptied and Fill is asked for more, unless
    // the last Fill returned S_FALSE. Example: with pieces of 65536 and 1000 bytes, Read with cb
    // 70000 copies 65536, refills, copies 1000, sees ended_ and returns S_FALSE with 66536. A cb
    // of 0 returns S_OK with nothing copied.
    HRESULT Read(void* pv, DWORD cb, DWORD* pcbRead) override
    {
        if (pcbRead)
            *pcbRead = 0;
        if (released_)
            return E_UNEXPECTED;
        if (!pv && cb > 0)
            return E_POINTER;
        // A failure is sticky: once Fill has failed or memory ran out, every later Read returns
        // that result without calling Fill again.
        if (FAILED(failure_))
            return failure_;
        char* out = static_cast<char*>(pv);
        DWORD copied = 0;
        try {
            while (copied < cb) {
                if (taken_ == pending_.size()) {
                    pending_.clear();
                    taken_ = 0;
                    if (ended_)
                        break;
                    HRESULT hr = Fill(pending_);
                    if (FAILED(hr)) {
                        // A failing read delivers nothing, so that the caller never
                        // keeps half a message as if it were whole.
                        failure_ = hr;
                        return hr;
                    }
                    // No Fill follows an S_FALSE. The piece just appended, possibly empty, is
                    // still handed out before the loop breaks.
                    if (hr == S_FALSE)
                        ended_ = true;
                    // The loop checks again rather than copying at once, because Fill may have
                    // appended nothing, as with an empty last piece or a piece that was all "From
                    // " line.
                    continue;
                }
                std::size_t n = std::min<std::size_t>(cb - copied, pending_.size() - taken_);
                std::memcpy(out + copied, pending_.data() + taken_, n);
                taken_ += n;
                copied += static_cast<DWORD>(n);
            }
        } catch (const std::bad_alloc&) {
            // Fill grows strings, so an allocation failure there becomes a sticky E_OUTOFMEMORY
            // instead of leaving Read.
            failure_ = E_OUTOFMEMORY;
            return failure_;
        }
        if (pcbRead)
            *pcbRead = copied;
        return copied == cb ? S_OK : S_FALSE;
    }

    // Idempotent; it frees the buffer at once and lets the derived class drop its file. Derived
    // destructors call it themselves, so that Close still reaches their override, which a base
    // destructor could not do.
    void Release() override
    {
        if (released_)
            return;
        released_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
        Close();
    }

protected:
    // Appends the next piece of text to out. S_OK: more may follow; S_FALSE: this
    // was the last piece (it may be empty); negative: the text cannot be read.
    virtual HRESULT Fill(std::string& out) = 0;
    virtual void Close() = 0;

private:
    // The pieces from Fill not yet handed out in full; taken_ counts the bytes already handed out,
    // so taken_ never exceeds pending_.size().
    std::string pending_;
    std::size_t taken_ = 0;
    // ended_ is set by an S_FALSE from Fill, released_ by Release, and failure_ by the first
    // failure; failure_ stays S_OK while there is none.
    bool ended_ = false;
    bool released_ = false;
    HRESULT failure_ = S_OK;
};

class FileMessageStream final : public ChunkedStream {
public:
    explicit FileMessageStream(std::shared_ptr<FileHandle> file) : file_(std::move(file)) {}
    ~FileMessageStream() override { Release(); }

protected:
    // Appends up to kChunk bytes read at offset_ and moves offset_ by what was read. On a read
    // error the added room is cut off again, so out is left as it was. A read shorter than kChunk
    // means the file ended, hence S_FALSE. Example: a 65536-byte file gives S_OK, then a 0-byte
    // S_FALSE.
    HRESULT Fill(std::string& out) override
    {
        std::size_t old = out.size();
        out.resize(old + kChunk);
        ssize_t n = PreadFully(file_->Fd(), out.data() + old, kChunk, offset_);
        if (n < 0) {
            out.resize(old);
            return ResultFromErrno(errno);
        }
        out.resize(old + static_cast<std::size_t>(n));
        offset_ += static_cast<std::uint64_t>(n);
        std::string_view piece(out.data() + old, out.size() - old);
        // Only the first non-empty piece decides whether the file starts with "From ". A file of
        // fewer than 5 bytes never does.
        if (atStart_ && !piece.empty()) {
            atStart_ = false;
            skippingFromLine_ = piece.substr(0, 5) == "From ";
        }
        // The separator line is dropped up to and including its newline. If this piece has no
        // newline, all of it is dropped and skipping goes on into the next piece.
        if (skippingFromLine_) {
            std::size_t nl = piece.find('\n');
            std::size_t drop = nl == std::string_view::npos ? piece.size() : nl + 1;
            out.erase(old, drop);
            if (nl != std::string_view::npos)
                skippingFromLine_ = false;
        }
        return n < static_cast<ssize_t>(kChunk) ? S_FALSE : S_OK;
    }
    void Close() override { file_.reset(); }

private:
    std::shared_ptr<FileHandle> file_;
    std::uint64_t offset_ = 0;
    bool atStart_ = true;
    bool skippingFromLine_ = false;
};

class MboxMessageStream final : public ChunkedStream {
public:
    // An end below start is raised to start, so the stretch is empty and end_ - offset_ cannot
    // wrap round.
    MboxMessageStream(std::shared_ptr<FileHandle> file, std::uint64_t fromLine,
                      std::uint64_t start, std::uint64_t end)
        : file_(std::move(file)), fromLine_(fromLine), offset_(start), end_(std::max(start, end))
    {
    }
    ~MboxMessageStream() override { Release(); }

protected:
    HRESULT Fill(std::string& out) override
    {
        // Done once, before any text. The 5 bytes at fromLine must still read "From ", else
        // STG_E_READFAULT, which ChunkedStream then keeps for every Read.
        if (!checked_) {
            checked_ = true;
            char head[5];
            ssize_t n = PreadFully(file_->Fd(), head, sizeof head, fromLine_);
            if (n < 0)
                return ResultFromErrno(errno);
            if (n != 5 || std::memcmp(head, "From ", 5) != 0)
                return STG_E_READFAULT;
        }
        // Example: with start 100 and end 70000 the reads are 65536 bytes, then 4364, and then
        // Flush and S_FALSE.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end_ - offset_));
        if (want > 0) {
            input_.resize(want);
            ssize_t n = PreadFully(file_->Fd(), input_.data(), want, offset_);
            if (n < 0)
                return ResultFromErrno(errno);
            if (static_cast<std::size_t>(n) < want)
                return STG_E_READFAULT; // the file is shorter than when it was indexed
            offset_ += want;
            // The bytes are unquoted into out, not copied. state_ carries a half-seen line start
            // from one piece to the next, so a ">From " split across two reads is still
            // recognised.
            Unquote(std::string_view(input_.data(), want), out);
        }
        if (offset_ < end_)
            return S_OK;
        Flush(out);
        return S_FALSE;
    }
    void Close() override { file_.reset(); }

private:
    // LineStart is the first byte of a line; Middle copies up to the next newline; HeldQuote has
    // one ">" read and not written; Matching holds ">" plus the first matched_ bytes of "From ".
    // state_ starts at LineStart, so the stretch's first line counts as a line start.
    enum class State { LineStart, Middle, HeldQuote, Matching };
    static constexpr std::string_view kFrom = "From ";

    // One pass of the line-start state machine: holds back the first ">" of a line
    // until it is known whether ">...>From " follows.
    void Unquote(std::string_view in, std::string& out)
    {
        // Example: ">>From x" goes from LineStart to HeldQuote, writes the second ">", then
        // matches and writes "From ", giving ">From x". ">Fro\n" fails on the newline and writes
        // ">Fro". Both fallback branches leave i where it is, so Middle then copies the byte that
        // broke the match.
        std::size_t i = 0;
        while (i < in.size()) {
            switch (state_) {
            case State::Middle: {
                // The rest of the line is copied in one memchr search; the byte after a newline is
                // a line start.
                const void* nl = std::memchr(in.data() + i, '\n', in.size() - i);
                std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) -
                                                                 in.data()) + 1
                                      : in.size();
                out.append(in.data() + i, stop - i);
                i = stop;
                if (nl)
                    state_ = State::LineStart;
                break;
            }
            case State::LineStart:
                if (in[i] == '>') {
                    state_ = State::HeldQuote;
                    ++i;
                } else {
                    state_ = State::Middle;
                }
                break;
            case State::HeldQuote:
                if (in[i] == '>') {
                    out.push_back('>'); // all but the held one stay
                    ++i;
                } else if (in[i] == 'F') {
                    state_ = State::Matching;
                    matched_ = 1;
                    ++i;
                } else {
                    out.push_back('>');
                    state_ = State::Middle;
                }
                break;
            case State::Matching:
                if (in[i] == kFrom[matched_]) {
                    ++i;
                    if (++matched_ == kFrom.size()) {
                        out.append(kFrom); // the held ">" is dropped
                        state_ = State::Middle;
                    }
                } else {
                    out.push_back('>');
                    out.append(kFrom.substr(0, matched_));
                    state_ = State::Middle;
                }
                break;
            }
        }
    }

    // At the end of the stretch it writes back any held ">" or partial "From ": a stretch ending
    // in ">Fr" ends the text with ">Fr".
    void Flush(std::string& out)
    {
        if (state_ == State::HeldQuote)
            out.push_back('>');
        else if (state_ == State::Matching) {
            out.push_back('>');
            out.append(kFrom.substr(0, matched_));
        }
        state_ = State::Middle;
    }

    std::shared_ptr<FileHandle> file_;
    std::uint64_t fromLine_;
    std::uint64_t offset_;
    std::uint64_t end_;
    bool checked_ = false;
    std::string input_;
    State state_ = State::LineStart;
    std::size_t matched_ = 0;
};

class FailedStream final : public ChunkedStream {
public:
    // A result that is not a failure becomes E_FAIL, so Fill always fails and the first Read
    // returns it.
    explicit FailedStream(HRESULT result) : result_(FAILED(result) ? result : E_FAIL) {}

protected:
    HRESULT Fill(std::string&) override { return result_; }
    void Close() override {}

private:
    HRESULT result_;
};

} // namespace

FileHandle::~FileHandle()
{
    // The handle cannot be copied, so each descriptor is closed once.
    if (fd_ >= 0)
        ::close(fd_);
}

HRESULT ResultFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return STG_E_FILENOTFOUND;
    case ENOTDIR:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
        return STG_E_ACCESSDENIED;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        // Any other errno value becomes STG_E_READFAULT.
        return STG_E_READFAULT;
    }
}

// file is emptied first, so it is null on every failure. fstat and the regular-file check run on
// the opened descriptor itself, so the file checked is the file read. Each failure path closes the
// descriptor; on success the FileHandle owns it and keeps the status.
HRESULT OpenReadOnly(const std::string& path, std::shared_ptr<FileHandle>& file)
{
    file.reset();
    int fd;
    // O_NONBLOCK: a name swapped for a FIFO after it was listed must not hang the open.
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return ResultFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Directories, FIFOs and devices all end here.
        return STG_E_ACCESSDENIED;
    }
    try {
        // An allocation failure here closes the descriptor instead of losing it.
        file = std::make_shared<FileHandle>(fd, st);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

std::unique_ptr<IStream> MakeFileMessageStream(std::shared_ptr<FileHandle> file)
{
    return std::make_unique<FileMessageStream>(std::move(file));
}

std::unique_ptr<IStream> MakeMboxMessageStream(std::shared_ptr<FileHandle> file,
                                               std::uint64_t fromLine, std::uint64_t start,
                                               std::uint64_t end)
{
    return std::make_unique<MboxMessageStream>(std::move(file), fromLine, start, end);
}

std::unique_ptr<IStream> MakeFailedStream(HRESULT result)
{
    return std::make_unique<FailedStream>(result);
}

} // namespace velmora::storens
