#pragma once
// Byte streams for decoded mail content: an abstract stream with a position, and a
// growable in-memory stream that can be written to a file in one piece.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

// A stream asked for something it cannot do (for example seeking a write-only stream).
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be created or written; the message names the path and the cause.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Copies up to count bytes from the position; answers how many were copied.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes count bytes at the position; answers how many were taken.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Moves the position; answers the new position. Throws EStreamError when the
    // stream cannot seek.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    std::size_t Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
};

// Bytes in memory. Writing past the end grows the stream; seeking past the end is
// allowed and the gap is zero-filled by the next write.
class TMemoryStream : public TStream {
public:
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    using TStream::Write;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    std::size_t Size() const { return data_.size(); }
    // Cuts or zero-extends the content; the position is kept, clipped to the new size.
    void SetSize(std::size_t size);
    // Makes room for size bytes without changing the content.
    void Reserve(std::size_t size) { data_.reserve(size); }
    void Clear();
    // The whole content, independent of the position.
    const std::string& Bytes() const { return data_; }
    // Replaces the content (position 0 afterwards).
    void Assign(std::string bytes);
    // Replaces the content by everything readable from source's position on.
    void LoadFromStream(TStream& source);
    // Writes the whole content to dest (from offset 0, whatever the position).
    void SaveToStream(TStream& dest) const;
    // Creates or replaces the file. Throws EFileError when it cannot be written.
    void SaveToFile(const std::string& path) const;

private:
    std::string data_;
    std::size_t pos_ = 0;
};

} // namespace velmora
