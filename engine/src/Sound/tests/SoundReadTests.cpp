#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "LogCapture.h"
#include "Sound/OggSoundRead.h"
#include "Sound/WaveSoundRead.h"
#include "SoundTestSupport.h"
#include "TestPaths.h"
#include "ZeroTailFile.h"
#include "Utils/TextEncoding.h"

using namespace SoundTest;

namespace
{
class SoundReadTest : public testing::Test
{
protected:
    std::string WriteWave(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(TestSupport::WriteFileBytes(path, bytes));
        return path;
    }

    TestSupport::ScopedTempDir m_dir;
};

struct WaveCase
{
    const char* name;
    std::string image;
    HRESULT open;
    WORD cbSize;
    const char* logged;
};

TEST_F(SoundReadTest, WaveKindsAndFormats)
{
    const WAVEFORMATEX extensible = ExtensibleFormat();
    const WaveCase cases[] = {
        {"pcm", MakeWave(PcmFormat(1, 22050, 16), {}, 1000), S_OK, 0, nullptr},
        // An 18-byte "fmt " chunk of a PCM file still gives cbSize 0.
        {"pcm18", MakeWave(PcmFormat(1, 22050, 16), {0xAA, 0xBB}, 1000), S_OK, 0, nullptr},
        {"extensible", MakeWave(extensible, ExtensibleExtraBytes(), 1000), S_OK, 22, nullptr},
        {"avi", MakeWave(PcmFormat(1, 22050, 16), {}, 1000, "AVI "), E_FAIL, 0,
         "  ReadMMIO error: not RIFF/WAVE format\n"},
    };
    for (const WaveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::LogCapture log;
        CWaveSoundRead reader;
        ASSERT_EQ(reader.Open(0, WriteWave(std::string(c.name) + ".wav", c.image)), c.open);
        if (c.logged)
        {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        }
        if (FAILED(c.open))
        {
            EXPECT_EQ(reader.GetFormatRecord(), nullptr);
            continue;
        }
        WAVEFORMATEX format;
        reader.GetFormat(&format);
        EXPECT_EQ(format.cbSize, c.cbSize);
        EXPECT_EQ(reader.GetSize(), 1000u);
        const WAVEFORMATEX* record = reader.GetFormatRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->cbSize, c.cbSize);
        if (c.cbSize == 22)
        {
            EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(record) + sizeof(WAVEFORMATEX),
                                  ExtensibleExtraBytes().data(), 22),
                      0);
        }
    }
}

TEST_F(SoundReadTest, WaveReadsTheRemainingBytesAndRewinds)
{
    CWaveSoundRead reader;
    ASSERT_EQ(reader.Open(0, WriteWave("a.wav", MakeWave(PcmFormat(2, 44100, 16), {}, 30000))), S_OK);
    std::vector<BYTE> block(100000);
    std::uint32_t delivered = 0;
    ASSERT_EQ(reader.Read(100000, block.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 30000u);
    EXPECT_EQ(block[7], 49);  // the image's data bytes are i * 7
    ASSERT_EQ(reader.Read(100000, block.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 0u);
    ASSERT_EQ(reader.Reset(), S_OK);
    EXPECT_EQ(reader.GetSize(), 30000u);
    EXPECT_EQ(reader.Close(), S_OK);
}

TEST_F(SoundReadTest, NoResourceAndNoNameFailsInBothReaders)
{
    CWaveSoundRead wave;
    COggSoundRead ogg;
    TestSupport::LogCapture log;
    EXPECT_EQ(wave.Open(0, ""), E_FAIL);
    EXPECT_EQ(ogg.Open(0, ""), E_FAIL);
    EXPECT_NE(log.Text().find("  WaveOpenFile error: mmioOpen returned NULL\n"), std::string::npos);
    EXPECT_NE(log.Text().find("  CCOggSoundRead::Open error: fopen call failed\n"), std::string::npos);
}

TEST_F(SoundReadTest, OggFormatFollowsTheStream)
{
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, "TONE_MONO"), S_OK);
    WAVEFORMATEX format;
    reader.GetFormat(&format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(reader.GetSize(), 11025u * 2);
}

TEST_F(SoundReadTest, OggRemainingIsZeroExactlyAtTheEnd)
{
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, "TONE_STEREO"), S_OK);
    const std::uint32_t total = reader.GetRemaining();
    EXPECT_EQ(total, 66150u);
    std::vector<BYTE> block(40960);
    std::uint32_t delivered = 0, sum = 0;
    while (reader.GetRemaining() != 0)
    {
        ASSERT_EQ(reader.Read(40960, block.data(), &delivered), S_OK);
        ASSERT_GT(delivered, 0u);
        sum += delivered;
    }
    EXPECT_EQ(sum, reader.GetSize());
    ASSERT_EQ(reader.Read(40960, block.data(), &delivered), S_OK);
    EXPECT_EQ(delivered, 0u);
    reader.Reset();
    EXPECT_EQ(reader.GetRemaining(), total);
}

// The same sound from a file and from the resource decodes to the same PCM.
TEST_F(SoundReadTest, OggFileAndResourceAgree)
{
    const std::string path = m_dir.File("tone.ogg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(path, ResourceBytes("TONE_MONO")));
    COggSoundRead fromFile, fromResource;
    ASSERT_EQ(fromFile.Open(0, path), S_OK);
    ASSERT_EQ(fromResource.Open(0, "TONE_MONO"), S_OK);
    std::vector<BYTE> a(fromFile.GetSize()), b(fromResource.GetSize());
    std::uint32_t na = 0, nb = 0;
    ASSERT_EQ(fromFile.Read(static_cast<std::uint32_t>(a.size()), a.data(), &na), S_OK);
    ASSERT_EQ(fromResource.Read(static_cast<std::uint32_t>(b.size()), b.data(), &nb), S_OK);
    EXPECT_EQ(na, a.size());
    EXPECT_EQ(a, b);
    EXPECT_NEAR(fromFile.GetDuration(), 0.5, 0.001);
    EXPECT_EQ(fromFile.Close(), S_OK);
    EXPECT_EQ(fromFile.Close(), S_OK);  // a second Close releases nothing twice
}

TEST_F(SoundReadTest, DamagedOggIsRefused)
{
    std::string bytes = ResourceBytes("TONE_MONO");
    bytes.resize(60);
    TestSupport::LogCapture log;
    COggSoundRead reader;
    EXPECT_EQ(reader.Open(0, WriteWave("broken.ogg", bytes)), E_FAIL);
    EXPECT_NE(log.Text().find("  CCOggSoundRead::Open error: ov_open returned "), std::string::npos);
}

std::string NameInUtf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// Music files are named in any script; names travel as UTF-8 and both
// readers open them by that name and decode them.
TEST_F(SoundReadTest, NamesInAnyScriptOpenAndDecode)
{
    const std::string ogg = ResourceBytes("TONE_MONO");
    const std::string wave = MakeWave(PcmFormat(1, 22050, 16), {}, 1000);
    COggSoundRead fromResource;
    ASSERT_EQ(fromResource.Open(0, "TONE_MONO"), S_OK);
    std::vector<BYTE> expected(fromResource.GetSize());
    std::uint32_t delivered = 0;
    ASSERT_EQ(fromResource.Read(static_cast<std::uint32_t>(expected.size()), expected.data(), &delivered), S_OK);
    const std::string stems[] = {NameInUtf8(u8"Éléphant café"), NameInUtf8(u8"Кириллица"), NameInUtf8(u8"日本語"),
                                 NameInUtf8(u8"😀")};
    for (const std::string& stem : stems)
    {
        SCOPED_TRACE(stem);
        // Written under a plain name, then given its own.
        const std::string oggPath = m_dir.File(stem + ".ogg");
        const std::string wavePath = m_dir.File(stem + ".wav");
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("plain"), ogg));
        ASSERT_TRUE(MoveFileW(Utf8ToWide(m_dir.File("plain")).c_str(), Utf8ToWide(oggPath).c_str()));
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("plain"), wave));
        ASSERT_TRUE(MoveFileW(Utf8ToWide(m_dir.File("plain")).c_str(), Utf8ToWide(wavePath).c_str()));

        COggSoundRead oggReader;
        ASSERT_EQ(oggReader.Open(0, oggPath), S_OK);
        std::vector<BYTE> decoded(oggReader.GetSize());
        ASSERT_EQ(oggReader.Read(static_cast<std::uint32_t>(decoded.size()), decoded.data(), &delivered), S_OK);
        EXPECT_EQ(decoded, expected);
        EXPECT_EQ(oggReader.Reset(), S_OK);
        EXPECT_EQ(oggReader.GetRemaining(), 11025u);

        CWaveSoundRead waveReader;
        ASSERT_EQ(waveReader.Open(0, wavePath), S_OK);
        std::vector<BYTE> block(1000);
        ASSERT_EQ(waveReader.Read(1000, block.data(), &delivered), S_OK);
        EXPECT_EQ(delivered, 1000u);
        EXPECT_EQ(block[7], 49);
    }
}

// Whether another process or thread holds the file open: nobody can then
// have it for themselves. The look itself holds the file for a moment, so an
// open that comes just then fails.
bool IsHeldOpen(const std::string& path)
{
    HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

// An open that scans a long file (a valid Ogg followed by zeros: vorbisfile
// looks for the last page from the end) gives up at once when another thread
// sets the reader's cancel flag, with the reason for its caller and no line
// of its own: whoever gave up on it has said so. The tail (sparse, costing no
// disk) takes the scan tens of seconds under Wine, thousands of times what
// the test needs to set the flag once the reader holds the file: an open that
// ignored the flag would end without the line, or not within the wait.
TEST_F(SoundReadTest, CancelledOpenOfALongFileEnds)
{
    const std::string path = m_dir.File("zero-tail.ogg");
    ASSERT_TRUE(TestSupport::WriteFileWithZeroTail(path, ResourceBytes("TONE_MONO"), 64ll << 20));
    // The test's look at the file may come just as the reader opens it,
    // which then fails: such an attempt is made again.
    for (int attempt = 1;; ++attempt)
    {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        COggSoundRead reader;
        reader.SetCancelFlag(cancel);
        TestSupport::LogCapture log;
        std::atomic<HRESULT> result{S_FALSE};
        CTestThread opener([&] { result = reader.Open(0, path); });
        ASSERT_TRUE(Eventually([&] { return IsHeldOpen(path) || result != S_FALSE; }));
        *cancel = true;
        ASSERT_TRUE(opener.Join(kWorkerWaitMs));
        if (reader.GetFailure().rfind("it cannot be opened", 0) == 0 && attempt < 20)
            continue;
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(reader.GetFailure(), "its open was cancelled");
        EXPECT_FALSE(IsHeldOpen(path));
        break;
    }
}

// An Ogg file longer than 2 GB is more than the decoder's callbacks can tell
// a position in: its open would look for the last page at a position cut
// short and never find one, spinning without a read (so without a look at
// its cancel flag). It is refused at once, with the reason.
TEST_F(SoundReadTest, AnOggFileLongerThanTheDecoderCanTellIsRefused)
{
    const std::string path = m_dir.File("huge.ogg");
    ASSERT_TRUE(TestSupport::WriteFileWithZeroTail(path, ResourceBytes("TONE_MONO"), 4ll << 30));
    // Owned by the open's thread too, which a spinning open keeps.
    struct Open
    {
        COggSoundRead reader;
        std::atomic<HRESULT> result{S_FALSE};
    };
    auto open = std::make_shared<Open>();
    auto opener = std::make_unique<CTestThread>([open, path] { open->result = open->reader.Open(0, path); });
    if (!opener->Join(kWorkerWaitMs))
    {
        opener.release();  // left to the end of the process
        FAIL() << "the open of a file of 4 GB did not end";
    }
    EXPECT_EQ(open->result, E_FAIL);
    EXPECT_EQ(open->reader.GetFailure(), "it is longer than the Ogg decoder can read (2 GB)");
}
}
