// Process-wide MAPI: initialisation count and the profiles a logon can name.
#include "platform/mapi/Backend.h"
#include "platform/mapi/Objects.h"
#include "platform/mapi/PstStore.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace velmora::mapi {
namespace {

// Shared state of every call below, guarded by lock: the initialisation count gates logons, and
// profiles maps a name to the factory that builds its session data.
struct Registry {
  std::mutex lock;
  int initCount = 0;
  std::map<std::string, backend::SessionFactory> profiles;
  std::string defaultProfile;
};

// A function-local static, so it is built on first use, thread-safely.
Registry& TheRegistry() {
  static Registry r;
  return r;
}

} // namespace

HRESULT MAPIInitialize(void* init) {
  if (init) {
    const auto* i = static_cast<const MAPIINIT_0*>(init);
    if (i->ulVersion != MAPI_INIT_VERSION) return MAPI_E_INVALID_PARAMETER;
  }
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  ++r.initCount;
  return S_OK;
}

// The count never goes below zero; extra calls do nothing.
void MAPIUninitialize() {
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  if (r.initCount > 0) --r.initCount;
}

// Takes the named profile, or the default one when the name is null or empty and MAPI_USE_DEFAULT
// is set; the factory is copied under the lock and run outside it, so opening files does not hold
// up other registry calls.
HRESULT MAPILogonEx(ULONG_PTR, const char* profileName, const char*, ULONG flags,
                    IMAPISession** session) {
  if (!session) return MAPI_E_INVALID_PARAMETER;
  *session = nullptr;
  backend::SessionFactory factory;
  std::string name;
  {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    if (r.initCount == 0) return MAPI_E_NOT_INITIALIZED;
    if (profileName && *profileName) {
      name = profileName;
    } else if (flags & MAPI_USE_DEFAULT) {
      name = r.defaultProfile;
    } else {
      return MAPI_E_LOGON_FAILED;  // no dialog to ask for one
    }
    auto it = r.profiles.find(name);
    if (it == r.profiles.end()) return MAPI_E_LOGON_FAILED;
    factory = it->second;
  }
  std::shared_ptr<backend::SessionData> data;
  HRESULT hr = MAPI_E_NOT_ENOUGH_MEMORY;
  try {
    // Failure comes back as the factory's HRESULT, or as success with no data, which is reported
    // as MAPI_E_LOGON_FAILED.
    hr = factory(data);
  } catch (...) {
    data.reset();  // out of memory while opening the profile's files
  }
  if (FAILED(hr) || !data) return FAILED(hr) ? hr : MAPI_E_LOGON_FAILED;
  // A factory that leaves the name empty gets the name the logon used.
  if (data->profileName.empty()) data->profileName = name;
  *session = detail::NewSession(std::move(data));
  return *session ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

// Registering an existing name replaces its factory.
void backend::RegisterProfile(const std::string& name, SessionFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  r.profiles[name] = std::move(factory);
}

void RemoveProfile(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  r.profiles.erase(name);
}

// The name is not checked against registered profiles; a logon with MAPI_USE_DEFAULT fails when
// none matches it.
void SetDefaultProfile(const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  r.defaultProfile = name;
}

std::string DefaultProfileName() {
  Registry& r = TheRegistry();
  std::lock_guard g(r.lock);
  return r.defaultProfile;
}

void SetPstProfile(const std::string& name, PstProfile profile) {
  // The factory runs at each logon, so the files are opened anew each time; an empty file list
  // fails the logon.
  backend::RegisterProfile(name, [profile = std::move(profile)](std::shared_ptr<backend::SessionData>& out) {
    if (profile.files.empty()) return MAPI_E_LOGON_FAILED;
    auto data = std::make_shared<backend::SessionData>();
    std::vector<std::filesystem::path> seen;  // canonical paths, index-aligned with data->stores
    for (std::size_t i = 0; i < profile.files.size(); ++i) {
      std::error_code ec;
      // Canonical paths catch one file named two ways; when canonicalising fails, the path as
      // given is compared instead.
      std::filesystem::path canonical = std::filesystem::weakly_canonical(profile.files[i], ec);
      if (ec) canonical = profile.files[i];
      auto same = std::find(seen.begin(), seen.end(), canonical);
      if (same != seen.end()) {
        // The same file listed twice is one store.
        if (i == profile.defaultStore) data->stores[static_cast<std::size_t>(same - seen.begin())].isDefault = true;
        continue;
      }
      auto store = pst::OpenPstStore(profile.files[i]);
      // Copies of one file carry the same record key; later ones get a key of
      // their own so that entry identifiers name one store each.
      auto taken = [&](const backend::RecordKey& key) {
        for (const auto& s : data->stores)
          if (s.store->Key() == key) return true;
        return false;
      };
      // A copy of a file already listed is reopened with a path-derived key; if that key is taken
      // too, or no store is returned, the whole logon fails.
      if (store && taken(store->Key())) store = pst::OpenPstStore(profile.files[i], true);
      if (!store || taken(store->Key())) return MAPI_E_CALL_FAILED;
      seen.push_back(canonical);
      data->stores.push_back({std::move(store), i == profile.defaultStore});
    }
    out = std::move(data);
    return S_OK;
  });
}

std::string UsePstFileAsDefaultProfile(const std::filesystem::path& pst) {
  std::string name = pst.string();
  // One file, which is also the default store; the path string serves as the profile name.
  SetPstProfile(name, PstProfile{{pst}, 0});
  SetDefaultProfile(name);
  return name;
}

} // namespace velmora::mapi
