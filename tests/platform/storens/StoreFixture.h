#pragma once
// Helpers for the store tests: a temporary directory that is removed afterwards,
// files written into it, and the folder tree of a namespace as indented text.
#include "platform/storens/StoreNamespace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace storetest {

namespace fs = std::filesystem;
using namespace velmora::storens;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "velmora-storens-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        // Give back permissions a test took away, so that everything can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

    // Writes bytes to a file below the directory, creating the directories on the way.
    std::string Write(const std::string& relative, const std::string& bytes) const
    {
        fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string Mkdir(const std::string& relative) const
    {
        fs::path p = path_ / relative;
        fs::create_directories(p);
        return p.string();
    }

private:
    fs::path path_;
};

inline FOLDERPROPS NewFolderProps()
{
    FOLDERPROPS props;
    props.cbSize = FOLDERPROPS_SIZE;
    return props;
}

inline MESSAGEPROPS NewMessageProps()
{
    MESSAGEPROPS props;
    props.cbSize = MESSAGEPROPS_SIZE;
    return props;
}

struct FolderInfo {
    STOREFOLDERID id;
    std::string name;
    DWORD count;
    int depth;
};

// Every folder below parent, depth first, as the extraction walk visits them.
inline void CollectFolders(IStoreNamespace& ns, STOREFOLDERID parent, int depth,
                           std::vector<FolderInfo>& out)
{
    FOLDERPROPS props = NewFolderProps();
    HENUMSTORE handle = 0;
    HRESULT hr = ns.GetFirstSubFolder(parent, props, handle);
    while (hr == S_OK && handle != 0) {
        out.push_back({props.dwFolderId, props.szName, props.cMessage, depth});
        CollectFolders(ns, props.dwFolderId, depth + 1, out);
        hr = ns.GetNextSubFolder(handle, props);
    }
    EXPECT_GE(hr, 0) << "enumeration of folder " << parent << " failed";
    if (handle != 0) {
        EXPECT_EQ(ns.GetSubFolderClose(handle), S_OK);
    }
}

inline std::vector<FolderInfo> AllFolders(IStoreNamespace& ns)
{
    std::vector<FolderInfo> out;
    CollectFolders(ns, FOLDERID_ROOT, 0, out);
    return out;
}

// "name count" lines, indented two blanks per level.
inline std::string TreeText(IStoreNamespace& ns)
{
    std::string text;
    for (const FolderInfo& f : AllFolders(ns))
        text += std::string(static_cast<std::size_t>(f.depth) * 2, ' ') + f.name + " " +
                std::to_string(f.count) + "\n";
    return text;
}

inline std::unique_ptr<IStoreNamespace> OpenStore(const std::string& location, HRESULT* result = nullptr)
{
    std::unique_ptr<IStoreNamespace> ns;
    EXPECT_EQ(CreateStoreNamespace(ns), S_OK);
    HRESULT hr = ns->Initialize(StoreSettings{location});
    if (result)
        *result = hr;
    else
        EXPECT_EQ(hr, S_OK) << location;
    return ns;
}

// Reads a whole stream the way the extraction thread does, in 4095-byte pieces.
inline HRESULT ReadAll(IStream& stream, std::string& text, DWORD piece = 4095)
{
    text.clear();
    std::vector<char> buffer(piece);
    for (;;) {
        DWORD got = 0;
        HRESULT hr = stream.Read(buffer.data(), piece, &got);
        if (FAILED(hr))
            return hr;
        if (got == 0)
            return S_OK;
        text.append(buffer.data(), got);
    }
}

struct MessageInfo {
    MESSAGEID id;
    std::int64_t received;
    std::string text;
    HRESULT readResult;
};

// Every message of a folder, read.
inline std::vector<MessageInfo> ReadFolder(IStoreNamespace& ns, STOREFOLDERID id)
{
    std::vector<MessageInfo> out;
    std::unique_ptr<IStoreFolder> folder;
    HRESULT hr = ns.OpenFolder(id, 0, folder);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr))
        return out;
    MESSAGEPROPS props = NewMessageProps();
    HENUMSTORE handle = 0;
    hr = folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, props, handle);
    while (hr == S_OK) {
        MessageInfo info{props.dwMessageId, UnixFromFileTime(props.ftReceived), {}, S_OK};
        std::unique_ptr<IStream> stream;
        EXPECT_EQ(folder->OpenMessage(props.dwMessageId, stream), S_OK);
        if (stream) {
            info.readResult = ReadAll(*stream, info.text);
            stream->Release();
        }
        out.push_back(std::move(info));
        folder->FreeMessageProps(props);
        hr = folder->GetNextMessage(handle, 0, props);
    }
    EXPECT_EQ(hr, S_FALSE);
    if (handle != 0) {
        EXPECT_EQ(folder->GetMessageClose(handle), S_OK);
    }
    folder->Release();
    return out;
}

inline const FolderInfo* FindFolder(const std::vector<FolderInfo>& folders, const std::string& name)
{
    for (const FolderInfo& f : folders)
        if (f.name == name)
            return &f;
    return nullptr;
}

} // namespace storetest
