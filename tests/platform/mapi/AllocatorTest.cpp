#include "platform/mapi/Mapi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora::mapi {
namespace {

// Blocks tied to a parent go with it (the sanitizer build reports any leak).
TEST(Allocator, ChildBlocksAreFreedWithTheirParent) {
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(3 * sizeof(SPropValue), &root), S_OK);
  auto* values = static_cast<SPropValue*>(root);
  EXPECT_EQ(values[2].ulPropTag, 0u);  // zeroed
  for (int i = 0; i < 3; ++i) {
    void* text = nullptr;
    ASSERT_EQ(MAPIAllocateMore(6, root, &text), S_OK);
    std::memcpy(text, "hello", 6);
    values[i].Value.lpszA = static_cast<char*>(text);
  }
  EXPECT_STREQ(values[1].Value.lpszA, "hello");
  EXPECT_EQ(MAPIFreeBuffer(root), 0u);
}

TEST(Allocator, RefusesWhatItCannotTieOrHold) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(MAPIAllocateMore(4, nullptr, &out), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(out, nullptr);
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(8, &root), S_OK);
  void* child = nullptr;
  ASSERT_EQ(MAPIAllocateMore(8, root, &child), S_OK);
  // A child block is not a parent.
  EXPECT_EQ(MAPIAllocateMore(4, child, &out), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(MAPIAllocateBuffer(4, nullptr), MAPI_E_INVALID_PARAMETER);
  MAPIFreeBuffer(root);
  EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
  FreeProws(nullptr);
}

} // namespace
} // namespace velmora::mapi
