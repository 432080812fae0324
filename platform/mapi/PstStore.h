#pragma once
// The store backend over one .pst file, read with libpff (internal).
#include "platform/mapi/Backend.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace velmora::mapi::pst {

// Opens a .pst file as a store. A file that cannot be read still yields a store
// (named after the file) whose Open fails, so the profile's list stays whole.
// The store's record key is the file's own unless keyFromPath asks for one
// derived from the path (for a second file carrying the same key).
// How much attachment data a message keeps in memory (its attachments' items
// hold their data) so that an attachment opened after its table row is not read
// from the file again: items of at most `perItem` bytes, `perMessage` bytes in
// all. Larger attachments are read again when opened. For all stores opened.
struct AttachmentKeepLimits {
  std::uint64_t perItem = 1 << 20;
  std::uint64_t perMessage = 16 << 20;
};
void SetAttachmentKeepLimits(AttachmentKeepLimits limits);

std::shared_ptr<backend::StoreBackend> OpenPstStore(const std::filesystem::path& file, bool keyFromPath = false);

} // namespace velmora::mapi::pst
