/*
 * Pins the exact bytes that base64 encoding and mail composition put out. The fixture tests write
 * files into a temporary folder, set the same three headers, attach files and read the message
 * through GetText, through HasMoreLines with GetNextLine, or through MailReadCallback in the
 * chunks a transfer asks for. The number of readable attachments decides the form: two give a
 * multipart message, one a single part, none just the headers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Report/MailMessage.h"
#include "TestPaths.h"

namespace
{
using testing::ElementsAre;

TEST(Base64, EncodesTheStandardAlphabetWithPadding)
{
    // The last two rows reach the end of the alphabet: fb ff splits into 62, 63 and 60, giving
    // "+/8" and one pad. The row that starts with a zero byte needs its explicit length, or the
    // string would be empty.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64Encode(bytes), text) << text;
}

TEST(Base64, LinesHoldSeventyTwoCharacters)
{
    struct Case
    {
        std::size_t bytes;
        std::vector<std::size_t> lengths;
    };
    // 54 bytes make 54 / 3 * 4 = 72 characters, a full line; a 55th opens a second line of 4,
    // padding included. 110 bytes leave 2 after two full lines, again 4 characters.
    const Case cases[] = {{0, {}}, {1, {4}}, {54, {72}}, {55, {72, 4}}, {108, {72, 72}}, {110, {72, 72, 4}}};
    for (const Case& c : cases)
    {
        const auto lines = Base64Lines(std::string(c.bytes, 'x'));
        std::vector<std::size_t> lengths;
        for (const std::string& line : lines)
        {
            // Ends the test on a line too short for its line end: size() - 2 would wrap around and
            // substr would throw.
            ASSERT_GE(line.size(), 2u);
            EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
            lengths.push_back(line.size() - 2);
        }
        EXPECT_EQ(lengths, c.lengths) << c.bytes << " bytes";
    }
}

class MailMessageTest : public testing::Test
{
protected:
    std::string File(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(TestSupport::WriteFileBytes(path, bytes));
        return path;
    }
    static void Headers(CMailMessage& message)
    {
        message.SetTo("support@report.test");
        message.SetFrom("Night_Owl_7@report.test", "Night Owl 7");
        message.SetSubject("Crash report data");
    }

    TestSupport::ScopedTempDir m_dir;
};

TEST_F(MailMessageTest, TwoAttachmentsMakeAMultipartMessage)
{
    CMailMessage message;
    Headers(message);
    message.AddAttachment(File("x.log", "abc"), "x.txt");
    message.AddAttachment(File("minidump.dmp", "MDMP"), "minidump.dmp");
    const std::string b = std::string("==") + CMailMessage::kBoundary + "==";
    EXPECT_EQ(message.GetText(),
              "To: <support@report.test>\r\n"
              "From: Night Owl 7 <Night_Owl_7@report.test>\r\n"
              "Subject: Crash report data\r\n"
              "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n"
              "\r\n"
              "--" + b + "\r\n"
              "Content-Type: application/x-msdownload; name=\"x.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"x.txt\"\r\n"
              "\r\n"
              "YWJj\r\n"
              "\r\n\r\n"
              "--" + b + "\r\n"
              "Content-Type: application/x-msdownload; name=\"minidump.dmp\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"minidump.dmp\"\r\n"
              "\r\n"
              "TURNUA==\r\n"
              "\r\n\r\n"
              "--" + b + "--\r\n");
    EXPECT_EQ(std::string(CMailMessage::kBoundary).size(), 32u);
}

TEST_F(MailMessageTest, OneReadableFileMakesASinglePartMessage)
{
    CMailMessage message;
    Headers(message);
    message.AddAttachment(m_dir.File("missing.log"), "missing.txt");
    // An empty name falls back to the file's own, and an empty file still counts as an attachment,
    // with no base64 line in its body. The missing file is dropped, so one part remains and no
    // boundary appears.
    message.AddAttachment(File("only.dmp", ""), "");
    EXPECT_EQ(message.GetText(),
              "To: <support@report.test>\r\n"
              "From: Night Owl 7 <Night_Owl_7@report.test>\r\n"
              "Subject: Crash report data\r\n"
              "Content-Type: application/x-msdownload; name=\"only.dmp\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"only.dmp\"\r\n"
              "\r\n"
              "\r\n\r\n");
}

TEST_F(MailMessageTest, WithoutFilesOnlyTheHeadersRemain)
{
    CMailMessage message;
    Headers(message);
    message.AddAttachment(m_dir.File("missing.dmp"), "missing.dmp");
    std::vector<std::string> lines;
    while (message.HasMoreLines())
        lines.push_back(message.GetNextLine());
    EXPECT_THAT(lines, ElementsAre("To: <support@report.test>\r\n", "From: Night Owl 7 <Night_Owl_7@report.test>\r\n",
                                   "Subject: Crash report data\r\n"));
}

TEST_F(MailMessageTest, ReadsRespectTheBufferTheTransferOffers)
{
    CMailMessage whole;
    CMailMessage pieces;
    for (CMailMessage* message : {&whole, &pieces})
    {
        Headers(*message);
        message->AddAttachment(File("data.bin", std::string(200, '\x5a')), "data.bin");
        message->AddAttachment(File("more.bin", "more"), "more.bin");
    }
    const std::string expected = whole.GetText();
    std::string read;
    char buffer[8];
    // Offers 5 bytes at a time. A full base64 line is 74 bytes with its line end, so the rest of a
    // line must carry over to the next call; 0 ends the reading.
    for (std::size_t got; (got = MailReadCallback(buffer, 1, 5, &pieces)) != 0;)
    {
        ASSERT_LE(got, 5u) << "never more than offered";
        read.append(buffer, got);
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(MailReadCallback(buffer, 0, 8, &pieces), 0u);

    CMailMessage lines;
    Headers(lines);
    EXPECT_EQ(MailReadCallback(buffer, 8, 0, &lines), 0u);
    char big[16384];
    // Both sides read the same message, so this also needs GetText and the callback not to use up
    // each other's text.
    EXPECT_EQ(MailReadCallback(big, 1, sizeof big, &lines), lines.GetText().size()) << "whole lines while they fit";
}
}
