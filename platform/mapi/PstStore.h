#pragma once
// The store backend over one .pst file, read with libpff (internal).
#include "platform/mapi/Backend.h"

#include <filesystem>
#include <memory>

namespace velmora::mapi::pst {

// Opens a .pst file as a store. A file that cannot be read still yields a store
// (named after the file) whose Open fails, so the profile's list stays whole.
// The store's record key is the file's own unless keyFromPath asks for one
// derived from the path (for a second file carrying the same key).
std::shared_ptr<backend::StoreBackend> OpenPstStore(const std::filesystem::path& file, bool keyFromPath = false);

} // namespace velmora::mapi::pst
