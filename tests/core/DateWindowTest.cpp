/*
 * Checks that a date window works in whole days. Takes accepts any time on the start or end
 * bound's day and any message without a date. A disabled window accepts everything.
 * DateWindowError refuses a start day after the end day, but only while the window is on.
 */
#include "core/DateWindow.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

TEST(DateWindow, TakesTheWholeDaysOfItsBoundsAndUndatedMessages) {
    // The hours of the bounds do not narrow the days.
    const TDateWindow window{true, EncodeDate(2024, 3, 10) + EncodeTime(18, 0, 0, 0),
                             EncodeDate(2024, 3, 12) + EncodeTime(6, 0, 0, 0)};
    // A std::nullopt date stands for a message that has no date, which the enabled window must
    // still take.
    struct Case {
        const char* what;
        std::optional<TDateTime> date;
        bool taken;
    } cases[] = {
        {"last second before", EncodeDate(2024, 3, 9) + EncodeTime(23, 59, 59, 999), false},
        {"first day, midnight", EncodeDate(2024, 3, 10), true},
        {"first day, before the bound's hour", EncodeDate(2024, 3, 10) + EncodeTime(1, 0, 0, 0), true},
        {"last day, after the bound's hour", EncodeDate(2024, 3, 12) + EncodeTime(23, 59, 59, 999), true},
        {"the day after", EncodeDate(2024, 3, 13), false},
        {"undated", std::nullopt, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window.Takes(c.date), c.taken) << c.what;

    // Disabled, the window takes a date far outside its bounds, so the bounds are never looked at.
    const TDateWindow off{false, EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 10)};
    EXPECT_TRUE(off.Takes(EncodeDate(1999, 1, 1)));
    // The start hour is later than the end hour on the same day, yet this is a valid one-day
    // window that takes a late-evening time.
    const TDateWindow oneDay{true, EncodeDate(2024, 3, 10) + EncodeTime(12, 0, 0, 0),
                             EncodeDate(2024, 3, 10) + EncodeTime(8, 0, 0, 0)};
    EXPECT_TRUE(oneDay.Takes(EncodeDate(2024, 3, 10) + EncodeTime(23, 0, 0, 0)));
}

TEST(DateWindow, AStartDayAfterTheEndDayIsRefused) {
    EXPECT_EQ(DateWindowError(true, EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 10)), "");
    // Same day, later hour: still one whole day.
    EXPECT_EQ(DateWindowError(true, EncodeDate(2024, 3, 10) + EncodeTime(20, 0, 0, 0),
                              EncodeDate(2024, 3, 10) + EncodeTime(8, 0, 0, 0)),
              "");
    // The message shows only the days of both bounds, never their hours. This is why a start one
    // day later than an end late in the evening is still refused.
    EXPECT_EQ(DateWindowError(true, EncodeDate(2024, 3, 11), EncodeDate(2024, 3, 10) + EncodeTime(23, 0, 0, 0)),
              "The start of the date interval (2024-03-11) is after its end (2024-03-10): no message would be "
              "taken. Choose a start day on or before the end day.");
    // Off, the bounds mean nothing.
    EXPECT_EQ(DateWindowError(false, EncodeDate(2024, 3, 11), EncodeDate(2024, 3, 10)), "");
}

} // namespace
} // namespace velmora
