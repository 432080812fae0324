// MAPI's allocator: a block from MAPIAllocateBuffer owns every block later tied
// to it with MAPIAllocateMore, so one MAPIFreeBuffer frees a whole property
// value array with its strings and binaries.
#include "platform/mapi/Mapi.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace velmora::mapi {
namespace {

struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* nextChild;  // chain of MAPIAllocateMore blocks (in a root's header)
  std::uint32_t magic;
};
constexpr std::uint32_t kRootMagic = 0x4D415049;   // a live root block
constexpr std::uint32_t kChildMagic = 0x4D414943;  // a live child block

BlockHeader* HeaderOf(void* p) { return static_cast<BlockHeader*>(p) - 1; }

void* NewBlock(ULONG cb, std::uint32_t magic) {
  void* raw = std::calloc(1, sizeof(BlockHeader) + cb);
  if (!raw) return nullptr;
  auto* h = static_cast<BlockHeader*>(raw);
  h->nextChild = nullptr;
  h->magic = magic;
  return h + 1;
}

} // namespace

HRESULT MAPIAllocateBuffer(ULONG cb, void** buffer) {
  if (!buffer) return MAPI_E_INVALID_PARAMETER;
  *buffer = NewBlock(cb, kRootMagic);
  return *buffer ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT MAPIAllocateMore(ULONG cb, void* parent, void** buffer) {
  if (!buffer) return MAPI_E_INVALID_PARAMETER;
  *buffer = nullptr;
  if (!parent) return MAPI_E_INVALID_PARAMETER;
  BlockHeader* root = HeaderOf(parent);
  if (root->magic != kRootMagic) return MAPI_E_INVALID_PARAMETER;
  void* child = NewBlock(cb, kChildMagic);
  if (!child) return MAPI_E_NOT_ENOUGH_MEMORY;
  BlockHeader* ch = HeaderOf(child);
  ch->nextChild = root->nextChild;
  root->nextChild = ch;
  *buffer = child;
  return S_OK;
}

ULONG MAPIFreeBuffer(void* buffer) {
  if (!buffer) return 0;
  BlockHeader* root = HeaderOf(buffer);
  if (root->magic != kRootMagic) return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
  BlockHeader* ch = root->nextChild;
  while (ch) {
    BlockHeader* next = ch->nextChild;
    ch->magic = 0;
    std::free(ch);
    ch = next;
  }
  root->magic = 0;
  std::free(root);
  return 0;
}

void FreeProws(LPSRowSet rows) {
  if (!rows) return;
  for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
  MAPIFreeBuffer(rows);
}

bool IsEqualIID(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

} // namespace velmora::mapi
