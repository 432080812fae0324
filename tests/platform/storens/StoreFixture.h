/*
 * Shared helpers for the store tests. TempDir gives each test a scratch directory, and OpenStore
 * creates a namespace and initializes it on a location. CollectFolders, AllFolders and TreeText
 * walk the folder tree depth first into records or indented text. ReadFolder enumerates a folder's
 * messages, opening each and reading it with ReadAll. Props are built through NewFolderProps and
 * NewMessageProps so that cbSize is set before any call, and an enumeration handle is closed
 * whenever it is non-zero.
 */
#pragma once
// Helpers for the store tests: a temporary directory that is removed afterwards,
// files written into it, and the folder tree of a namespace as indented text.
#include "platform/storens/StoreNamespace.h"
#include "tests/common/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace storetest {

namespace fs = std::filesystem;
using namespace velmora::storens;

// Named after this suite's files in the temporary folder.
class TempDir : public velmora::test::ScratchDir {
public:
    TempDir() : ScratchDir("velmora-storens") {}
};

// cbSize must equal FOLDERPROPS_SIZE, since the namespace answers E_INVALIDARG to any other size.
inline FOLDERPROPS NewFolderProps()
{
    FOLDERPROPS props;
    props.cbSize = FOLDERPROPS_SIZE;
    return props;
}

// Same rule as for folders: cbSize must equal MESSAGEPROPS_SIZE or the message enumeration fails
// with E_INVALIDARG.
inline MESSAGEPROPS NewMessageProps()
{
    MESSAGEPROPS props;
    props.cbSize = MESSAGEPROPS_SIZE;
    return props;
}

// depth is 0 for direct children of the root, and 1 more for each level below.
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
    // A folder without children answers S_FALSE with handle 0. Recursing before GetNextSubFolder
    // puts each folder's children right after it, which is the order TreeText and IdsByPath rely
    // on.
    HRESULT hr = ns.GetFirstSubFolder(parent, props, handle);
    while (hr == S_OK && handle != 0) {
        out.push_back({props.dwFolderId, props.szName, props.cMessage, depth});
        CollectFolders(ns, props.dwFolderId, depth + 1, out);
        hr = ns.GetNextSubFolder(handle, props);
    }
    // S_FALSE ends the loop as a success; only a negative HRESULT counts as failure here.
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

// When result is given, the Initialize outcome is handed back unchecked so that tests can expect
// failures. The namespace is returned either way.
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
        // readResult stays S_OK when OpenMessage yields no stream.
        MessageInfo info{props.dwMessageId, UnixFromFileTime(props.ftReceived), {}, S_OK};
        std::unique_ptr<IStream> stream;
        EXPECT_EQ(folder->OpenMessage(props.dwMessageId, stream), S_OK);
        if (stream) {
            info.readResult = ReadAll(*stream, info.text);
            stream->Release();
        }
        out.push_back(std::move(info));
        // props are freed before GetNextMessage fills them again.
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

// Only the name is compared, so the first match in depth-first order wins.
inline const FolderInfo* FindFolder(const std::vector<FolderInfo>& folders, const std::string& name)
{
    for (const FolderInfo& f : folders)
        if (f.name == name)
            return &f;
    return nullptr;
}

} // namespace storetest
