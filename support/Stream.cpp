/*
 * Implements the in-memory stream over a std::string, with a separate position that may lie beyond
 * the content. Read and Write move the position by what they transfer. Seek only sets the
 * position, and the next Write fills any gap with zero bytes. The load and save helpers work on
 * the whole content rather than from the position.
 */
#include "Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velmora {

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    // A position at or past the end, including one set beyond it by Seek, reads nothing.
    if (pos_ >= data_.size() || count == 0) return 0;
    const std::size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count)
{
    if (count == 0) return 0;
    const auto* bytes = static_cast<const char*>(buffer);
    if (pos_ == data_.size()) {
        data_.append(bytes, count);
    } else {
        if (pos_ > data_.size()) data_.resize(pos_, '\0');
        const std::size_t overlap = std::min(count, data_.size() - pos_);
        // Overwrites the bytes that exist and appends the rest: with "abcdef", position 4 and
        // "XYZ", overlap is 2 and the content becomes "abcdXYZ" with position 7.
        data_.replace(pos_, overlap, bytes, count);
    }
    pos_ += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = static_cast<std::int64_t>(pos_); break;
    case TSeekOrigin::soEnd: base = static_cast<std::int64_t>(data_.size()); break;
    }
    const std::int64_t target = base + offset;
    // Only a target before the start is refused; any position past the end is accepted.
    if (target < 0) throw EStreamError("Invalid stream operation");
    pos_ = static_cast<std::size_t>(target);
    return target;
}

void TMemoryStream::SetSize(std::size_t size)
{
    data_.resize(size, '\0');
    if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    pos_ = 0;
}

void TMemoryStream::Assign(std::string bytes)
{
    data_ = std::move(bytes);
    pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t n = source.Read(buffer, sizeof buffer);
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    Assign(std::move(bytes));
}

void TMemoryStream::SaveToStream(TStream& dest) const
{
    if (!data_.empty()) dest.Write(data_.data(), data_.size());
}

void TMemoryStream::SaveToFile(const std::string& path) const
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw EFileError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    }
    if (!data_.empty() && std::fwrite(data_.data(), 1, data_.size(), file.get()) != data_.size()) {
        throw EFileError("Cannot write file \"" + path + "\". " + std::strerror(errno));
    }
    // The file is closed by hand because fclose can fail while flushing buffered bytes, and that
    // failure must be reported rather than lost in the deleter.
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0) {
        throw EFileError("Cannot write file \"" + path + "\". " + std::strerror(errno));
    }
}

} // namespace velmora
