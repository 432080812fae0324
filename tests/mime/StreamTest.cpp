/*
 * Checks TMemoryStream as a seekable byte buffer. Writes overwrite at the position, seeking past
 * the end leaves a zero-filled gap, reads stop at the end and SetSize truncates. The streams also
 * copy to and from each other.
 */
#include "support/Stream.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

TEST(MemoryStream, WritesReadsAndSeeks)
{
    TMemoryStream s;
    EXPECT_EQ(s.Write(std::string_view("hello")), 5u);
    EXPECT_EQ(s.GetPosition(), 5);
    s.SetPosition(1);
    EXPECT_EQ(s.Write(std::string_view("EL")), 2u);
    EXPECT_EQ(s.Bytes(), "hELlo");
    // The position becomes 5 + 2 = 7, so writing "!" first fills bytes 5 and 6 with zeros.
    s.Seek(2, TSeekOrigin::soEnd);
    s.Write(std::string_view("!"));
    EXPECT_EQ(s.Bytes(), std::string("hELlo\0\0!", 8)); // the gap is zero-filled
    s.SetPosition(6);
    char buffer[8] = {};
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 0u);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    s.SetSize(2);
    // Shrinking to 2 pulls the position back from 8 to the new end.
    EXPECT_EQ(s.GetPosition(), 2);
    EXPECT_EQ(s.Bytes(), "hE");
}

TEST(MemoryStream, LoadsFromAnotherStreamFromItsPosition)
{
    TMemoryStream source;
    source.Write(std::string_view("abcdef"));
    source.SetPosition(2);
    TMemoryStream copy;
    copy.LoadFromStream(source);
    EXPECT_EQ(copy.Bytes(), "cdef");
    EXPECT_EQ(copy.GetPosition(), 0);
    TMemoryStream sink;
    copy.SetPosition(3);
    // SaveToStream sent all four bytes even though the position was 3, while LoadFromStream began
    // at the source's position.
    copy.SaveToStream(sink);
    EXPECT_EQ(sink.Bytes(), "cdef");
}
