#pragma once
// An in-memory MAPI store for the Outlook source's tests: a model to fill, logon
// through the default profile, and helpers for the values the wrappers read.
#include "platform/mapi/MemoryMapi.h"
#include "sources/outlook/MAPIEx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace velmora::testing {

// 100-ns ticks of a UTC time given in seconds since 1970.
inline mapi::FILETIME FileTimeOfUnix(std::int64_t seconds)
{
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ull;
    return mapi::FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// A "MELA" (stored, not compressed) compressed-RTF value holding `rtf`.
inline std::string UncompressedRtfValue(const std::string& rtf)
{
    std::string v;
    auto put32 = [&v](std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v += static_cast<char>((x >> (8 * i)) & 0xFF);
    };
    put32(static_cast<std::uint32_t>(rtf.size() + 12));
    put32(static_cast<std::uint32_t>(rtf.size()));
    v += "MELA";
    put32(0);
    return v + rtf;
}

class MapiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Delivery times are shown in local time; pin the zone so texts are known.
        setenv("TZ", "UTC0", 1);
        tzset();
        model = std::make_shared<mapi::memory::Model>();
    }
    void TearDown() override
    {
        mapi.EndSession();
        if (started) CMAPIEx::MapiShutDown();
    }
    // Registers the model as the default profile and logs on; true when the
    // start-up sequence of the source succeeds.
    bool LogOn()
    {
        mapi::memory::RegisterMemoryProfile(ProfileName(), model, true);
        started = CMAPIEx::MapiStartUp();
        return started && mapi.LogOnSession(nullptr) && mapi.SelectStore(nullptr, CMAPIEx::DefaultStoreFlags);
    }
    static std::string ProfileName()
    {
        return std::string("outlook-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    std::shared_ptr<mapi::memory::Model> model;
    CMAPIEx mapi;
    bool started = false;
};

} // namespace velmora::testing
