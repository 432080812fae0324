#include "platform/storens/MessageStreams.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::storens;
using storetest::ReadAll;
using storetest::TempDir;

namespace {

// The mboxrd rule, line by line: ">From ", ">>From ", ... lose one ">".
std::string Unquoted(const std::string& text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t nl = text.find('\n', i);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::string line = text.substr(i, end - i);
        std::size_t gt = line.find_first_not_of('>');
        if (gt > 0 && gt != std::string::npos && line.compare(gt, 5, "From ") == 0)
            line.erase(0, 1);
        out += line;
        i = end;
    }
    return out;
}

std::shared_ptr<FileHandle> Open(const std::string& path)
{
    std::shared_ptr<FileHandle> file;
    EXPECT_EQ(OpenReadOnly(path, file), S_OK);
    return file;
}

TEST(MessageStream, MboxQuotingUndoneForEveryPieceSize)
{
    TempDir dir;
    // Quoted lines of every depth, near-misses, and one that straddles the 64 KiB
    // point at which the stream reads the file.
    std::string body = ">From a\n>>From b\n>>>From c\n>Fro\n>From\n>Frox d\n>>x\n>\nFrom e\n"
                       "text >From f\n>From g\r\n";
    // The stream reads the file in 64 KiB pieces from the start of the message.
    body += std::string(65536 - 3 - body.size() - 1, 'y') + "\n";
    body += ">>From h\n>";
    std::string separator = "From s Tue Mar 04 03:33:20 2003\n";
    std::string file = separator + body + "\n\n";
    std::string path = dir.Write("box", file);
    for (DWORD piece : {1u, 2u, 3u, 5u, 7u, 4095u, 70000u}) {
        auto stream = MakeMboxMessageStream(Open(path), 0, separator.size(),
                                            separator.size() + body.size());
        std::string text;
        ASSERT_EQ(ReadAll(*stream, text, piece), S_OK);
        EXPECT_EQ(text, Unquoted(body)) << "piece " << piece;
    }
    EXPECT_NE(Unquoted(body), body); // the case does test something
}

TEST(MessageStream, ReadResultsFollowTheStreamConventions)
{
    TempDir dir;
    std::string path = dir.Write("m.eml", "Subject: x\n\nbody\n");
    auto stream = MakeFileMessageStream(Open(path)); // 17 bytes
    char buffer[10];
    DWORD got = 99;
    EXPECT_EQ(stream->Read(buffer, 10, &got), S_OK);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(stream->Read(buffer, 10, &got), S_FALSE); // fewer than asked: the end
    EXPECT_EQ(got, 7u);
    EXPECT_EQ(stream->Read(buffer, 10, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    stream->Release();
    EXPECT_EQ(stream->Read(buffer, 10, &got), E_UNEXPECTED);
    EXPECT_EQ(got, 0u);
}

TEST(MessageStream, FileStreamLeavesOutALeadingSeparatorLine)
{
    TempDir dir;
    struct Case {
        std::string file, text;
    } cases[] = {
        {"From someone Tue Mar 04 03:33:20 2003\nSubject: x\n\nb\n", "Subject: x\n\nb\n"},
        {"From: someone\nSubject: x\n\nb\n", "From: someone\nSubject: x\n\nb\n"},
        {"From " + std::string(100000, 'a') + "\r\nX: 1\r\n", "X: 1\r\n"},
        {"", ""},
        {std::string("A\0B\n", 4), std::string("A\0B\n", 4)},
    };
    for (const Case& c : cases) {
        std::string path = dir.Write("m.eml", c.file);
        auto stream = MakeFileMessageStream(Open(path));
        std::string text;
        EXPECT_EQ(ReadAll(*stream, text), S_OK);
        EXPECT_EQ(text, c.text) << c.file.substr(0, 40);
    }
}

TEST(MessageStream, MboxStreamFailsWhenTheFileChangedSinceIndexing)
{
    TempDir dir;
    std::string separator = "From s Tue Mar 04 03:33:20 2003\n";
    std::string path = dir.Write("box", separator + "Subject: x\n\n" + std::string(200000, 'b'));
    std::string text;

    // Cut short after indexing: the read fails rather than deliver part of the message.
    auto shortened = MakeMboxMessageStream(Open(path), 0, separator.size(),
                                           separator.size() + 300000);
    EXPECT_EQ(ReadAll(*shortened, text), STG_E_READFAULT);
    DWORD got = 1;
    char c;
    EXPECT_EQ(shortened->Read(&c, 1, &got), STG_E_READFAULT); // and stays failed
    EXPECT_EQ(got, 0u);

    // Rewritten: the separator is no longer where the index says.
    auto moved = MakeMboxMessageStream(Open(path), 5, 40, 60);
    EXPECT_EQ(ReadAll(*moved, text), STG_E_READFAULT);

    auto failed = MakeFailedStream(STG_E_ACCESSDENIED);
    EXPECT_EQ(ReadAll(*failed, text), STG_E_ACCESSDENIED);
}

TEST(MessageStream, OpenReadOnlyMapsCauses)
{
    TempDir dir;
    std::shared_ptr<FileHandle> file;
    EXPECT_EQ(OpenReadOnly(dir / "missing", file), STG_E_FILENOTFOUND);
    EXPECT_EQ(file, nullptr);
    std::string path = dir.Write("f", "x");
    EXPECT_EQ(OpenReadOnly(path + "/below", file), STG_E_PATHNOTFOUND);
    // Only regular files: a FIFO would block, a directory cannot be read as a message.
    std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(OpenReadOnly(fifo, file), STG_E_ACCESSDENIED);
    EXPECT_EQ(OpenReadOnly(dir.Path().string(), file), STG_E_ACCESSDENIED);
}

} // namespace
