#include "platform/mapi/MemoryMapi.h"

#include <gtest/gtest.h>

namespace velmora::mapi {
namespace {
TEST(MemoryMapi, Placeholder) { SUCCEED(); }
}
}
