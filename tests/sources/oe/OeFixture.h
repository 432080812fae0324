/*
 * Builds the shared doubles for the Internet-message tests. WriteStore and MessageWith lay out a
 * directory store of message files. HookedStore gives a thread a TWinMailStore whose COM entry
 * points and namespace are wrapped by HookedNamespace and HookedFolder. These wrappers report each
 * watched call by name to one StoreHooks, so a test can fail it, count it or ask for a stop at it.
 * RunToEnd starts a thread and serves its main-thread calls until it finishes. A StoreHooks must
 * outlive every store, namespace and folder made from it, because they all hold it by reference.
 */
#pragma once
// What the tests of the Internet-message source share: a store written into a
// temporary directory, a temporary application-data folder, a namespace that can
// be made to fail or to ask for a stop at any call, and a way to run the thread.
#include "core/OLThreadParam.h"
#include "core/RecordingWindow.h"
#include "core/Thread.h"
#include "platform/storens/StoreNamespace.h"
#include "sources/oe/WinMailExtracter.h"
#include "tests/common/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oetest {

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::storens;

// A scratch directory named with the prefix "velmora-oe"; its Write and Path members come from
// ScratchDir.
class TempDir : public velmora::test::ScratchDir {
public:
    TempDir() : ScratchDir("velmora-oe") {}
};

// Returns the whole file as bytes, read in binary mode so CRLF line ends stay as written; a file
// that cannot be opened gives an empty string, because the failed stream yields nothing.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // The previous value, if there was one, is saved before it is overwritten; an empty value
    // still sets the variable rather than removing it.
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Puts the saved value back, or removes the variable if it was unset before; two objects
    // overriding one name unwind correctly only when destroyed in reverse order.
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // The name is held as a pointer, not copied, so it must outlive the object; the string
    // literals the tests pass do.
    const char* name_;
    std::optional<std::string> old_;
};

// A message with one attached text file.
inline std::string MessageWith(const std::string& subject, const std::string& fileName)
{
    // Builds a CRLF-terminated multipart message with a text body part and one base64 attachment.
    // The subject and fileName are spliced in unescaped, so they must hold no quotes or line
    // breaks.
    return "From: Sender <sender@example.com>\r\n"
           "To: rcpt@example.com\r\n"
           "Subject: " + subject + "\r\n"
           "Date: Tue, 4 Mar 2003 03:33:20 +0000\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
           "\r\n"
           "--XX\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "See the file.\r\n"
           "--XX\r\n"
           "Content-Type: text/plain; name=\"" + fileName + "\"\r\n"
           "Content-Disposition: attachment; filename=\"" + fileName + "\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "aGVsbG8gd29ybGQ=\r\n"
           "--XX--\r\n";
}

// The store of most tests:
//   Inbox (3 messages)
//     Work (1)
//   Drafts (0)
//   Archive (0)
//     2009 (2)
inline void WriteStore(const TempDir& dir)
{
    dir.Write("store/Inbox/1.eml", MessageWith("one", "one.txt"));
    dir.Write("store/Inbox/2.eml", MessageWith("two", "two.txt"));
    dir.Write("store/Inbox/3.eml", MessageWith("three", "three.txt"));
    dir.Write("store/Inbox/Work/4.eml", MessageWith("four", "four.txt"));
    // Drafts holds no message file, so its directory is created here directly for the folder to
    // exist at all.
    fs::create_directories(dir.Path() / "store/Drafts");
    dir.Write("store/Archive/2009/5.eml", MessageWith("five", "five.txt"));
    dir.Write("store/Archive/2009/6.eml", MessageWith("six", "six.txt"));
}

// What the decorated store does at a call: fail it, or ask for a stop there.
struct StoreHooks {
    std::set<std::string> fail; // e.g. "Initialize", "OpenFolder:Inbox", "OpenMessage:Inbox:2"
    std::function<void(const std::string&)> onCall; // sees every call, e.g. "OpenFolder:Inbox"
    // Every call name passed to Hit, in order, including the failed ones; tests clear it between
    // runs and count entries in it.
    std::vector<std::string> calls;
    bool noFolders = false;              // the store's root has no children

    // Records the call, then lets onCall react to it (tests often raise the window's stop flag
    // there), and only then reports whether the call is listed in fail.
    bool Hit(const std::string& call)
    {
        calls.push_back(call);
        if (onCall)
            onCall(call);
        return fail.count(call) > 0;
    }
};

// Stream swapped in for a message so that reading it fails: every Read sets the byte count to zero
// and returns STG_E_READFAULT. Release does nothing, because the unique_ptr owns the object.
class FailingStream final : public IStream {
public:
    HRESULT Read(void*, DWORD, DWORD* got) override
    {
        if (got)
            *got = 0;
        return STG_E_READFAULT;
    }
    void Release() override {}
};

// Wraps one opened folder and forwards every call to the inner folder. Message opening, reading,
// enumeration start and close, and release are reported to the hooks under the folder's display
// name.
class HookedFolder final : public IStoreFolder {
public:
    HookedFolder(std::unique_ptr<IStoreFolder> inner, StoreHooks& hooks, std::string name)
        : inner_(std::move(inner)), hooks_(hooks), name_(std::move(name))
    {
    }
    HRESULT GetFirstMessage(DWORD a, DWORD b, MESSAGEID first, MESSAGEPROPS& props,
                            HENUMSTORE& handle) override
    {
        hooks_.Hit("GetFirstMessage");
        return inner_->GetFirstMessage(a, b, first, props, handle);
    }
    HRESULT GetNextMessage(HENUMSTORE handle, DWORD flags, MESSAGEPROPS& props) override
    {
        return inner_->GetNextMessage(handle, flags, props);
    }
    HRESULT FreeMessageProps(MESSAGEPROPS& props) override { return inner_->FreeMessageProps(props); }
    HRESULT GetMessageClose(HENUMSTORE handle) override
    {
        hooks_.Hit("GetMessageClose");
        return inner_->GetMessageClose(handle);
    }
    HRESULT OpenMessage(MESSAGEID id, std::unique_ptr<IStream>& stream) override
    {
        // The call name has the form OpenMessage:<folder>:<id>, e.g. "OpenMessage:Inbox:2". A hit
        // fails the call before the inner folder is touched.
        std::string call = "OpenMessage:" + name_ + ":" + std::to_string(id);
        if (hooks_.Hit(call))
            return E_FAIL;
        HRESULT hr = inner_->OpenMessage(id, stream);
        // The message is really opened first and only its stream is replaced, so a
        // Read:<folder>:<id> hit gives an opened message whose reading fails. The inner result is
        // passed on unchanged.
        if (hooks_.Hit("Read:" + name_ + ":" + std::to_string(id)))
            stream = std::make_unique<FailingStream>();
        return hr;
    }
    void Release() override
    {
        hooks_.Hit("ReleaseFolder");
        inner_->Release();
    }

private:
    std::unique_ptr<IStoreFolder> inner_;
    StoreHooks& hooks_;
    std::string name_;
};

// Wraps the store namespace. It fails Initialize, GetFolderProps and OpenFolder on request, and
// learns folder names from the enumeration so that calls made later by id can be reported by name.
class HookedNamespace final : public IStoreNamespace {
public:
    HookedNamespace(std::unique_ptr<IStoreNamespace> inner, StoreHooks& hooks)
        : inner_(std::move(inner)), hooks_(hooks)
    {
    }
    HRESULT Initialize(const StoreSettings& settings) override
    {
        if (hooks_.Hit("Initialize"))
            return E_FAIL;
        return inner_->Initialize(settings);
    }
    HRESULT GetFirstSubFolder(STOREFOLDERID parent, FOLDERPROPS& props, HENUMSTORE& handle) override
    {
        hooks_.Hit("GetFirstSubFolder");
        // With noFolders, the root's enumeration ends at once with S_FALSE and a zero handle;
        // enumerations of any other parent still go through.
        if (hooks_.noFolders && parent == FOLDERID_ROOT) {
            handle = 0;
            return S_FALSE;
        }
        HRESULT hr = inner_->GetFirstSubFolder(parent, props, handle);
        // Names are learned only from enumerated folders. An id never seen here maps to an empty
        // name through operator[], so its call is reported as "OpenFolder:" or "GetFolderProps:".
        if (hr == S_OK)
            names_[props.dwFolderId] = props.szName;
        return hr;
    }
    HRESULT GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS& props) override
    {
        HRESULT hr = inner_->GetNextSubFolder(handle, props);
        if (hr == S_OK)
            names_[props.dwFolderId] = props.szName;
        return hr;
    }
    HRESULT GetSubFolderClose(HENUMSTORE handle) override { return inner_->GetSubFolderClose(handle); }
    HRESULT GetFolderProps(STOREFOLDERID id, DWORD r, FOLDERPROPS& props) override
    {
        if (hooks_.Hit("GetFolderProps:" + names_[id]))
            return E_FAIL;
        return inner_->GetFolderProps(id, r, props);
    }
    HRESULT OpenFolder(STOREFOLDERID id, DWORD r, std::unique_ptr<IStoreFolder>& folder) override
    {
        if (hooks_.Hit("OpenFolder:" + names_[id]))
            return E_FAIL;
        std::unique_ptr<IStoreFolder> inner;
        HRESULT hr = inner_->OpenFolder(id, r, inner);
        // Only a folder the inner namespace actually handed back is wrapped; the inner HRESULT is
        // returned either way.
        if (inner)
            folder = std::make_unique<HookedFolder>(std::move(inner), hooks_, names_[id]);
        return hr;
    }
    void Release() override
    {
        hooks_.Hit("Release");
        inner_->Release();
    }

private:
    std::unique_ptr<IStoreNamespace> inner_;
    StoreHooks& hooks_;
    std::map<STOREFOLDERID, std::string> names_;
};

// The store access of a thread: the real store at location, seen through hooks.
inline TWinMailStore HookedStore(const std::string& location, StoreHooks& hooks)
{
    TWinMailStore store;
    store.Settings.location = location;
    store.CoInitialize = [&hooks]() -> HRESULT { return hooks.Hit("CoInitialize") ? E_FAIL : S_OK; };
    store.CoCreateInstance = [&hooks](std::unique_ptr<IStoreNamespace>& ns) -> HRESULT {
        if (hooks.Hit("CoCreateInstance"))
            return E_FAIL;
        std::unique_ptr<IStoreNamespace> inner;
        HRESULT hr = CreateStoreNamespace(inner);
        // The wrapper is installed even when CreateStoreNamespace failed; its HRESULT is returned
        // for the caller to judge.
        ns = std::make_unique<HookedNamespace>(std::move(inner), hooks);
        return hr;
    };
    return store;
}

// Runs the thread to its end, pumping the main-thread calls; false after 60 s.
inline bool RunToEnd(TQueueDispatcher& dispatcher, TWinMailExtracter& thread)
{
    using namespace std::chrono_literals;
    // Finished is polled, and between polls the dispatcher runs the calls the thread queued for
    // the main thread, waiting up to 5 ms each time. On a time-out the function returns false
    // without joining the thread.
    thread.Start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!thread.Finished) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        dispatcher.WaitAndProcess(5ms);
    }
    // Joins the thread once it reports Finished, so no part of it is still running when the test
    // reads its results.
    thread.WaitFor();
    return true;
}

} // namespace oetest
