/*
 * Checks how screen pictures get their file names, what happens when a step of taking one fails,
 * and whether drawn colours reach the JPEG. The naming tests use plain files and no device. The
 * failure tests run Screenshot on a fake device that logs its calls, can be told to fail one, and
 * counts live objects. The last group draws on a real device and reads the result back. The folder
 * function, front buffer reader and file writer are settings that live outside the test objects,
 * so what a test installs there has to be taken out again.
 */
#include "Graphics/Images/Screenshot.h"

#include "Graphics/Images/RenderedFrameCopy.h"

#include "../FakeGraphicsDevice.h"
#include "Devices/RealDevice.h"
#include "TestPaths.h"

#include <d3dx9.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

using testing::HasSubstr;

namespace
{
// The temp folder without its trailing backslash, as the shell names folders.
std::string FolderOf(const TestSupport::ScopedTempDir& dir)
{
    std::string folder = dir.Path();
    // The empty check comes first because back() on an empty string is undefined. The separator
    // goes because GetScreenshotFileNameIn puts in its own, as the literal paths further down
    // show.
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

// A file that cannot be opened gives an empty string, not an error, so IsJpeg answers false for a
// missing picture. Binary mode keeps the bytes as they are on disk.
std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool IsJpeg(const std::string& path)
{
    // Looks for the two bytes FF D8 that start a JPEG. The casts matter where char is signed: 0xFF
    // would be read as -1 and never equal 255. The size test comes first, so short placeholder
    // contents such as "x" or "old" fail without being indexed.
    const std::string bytes = ReadBytes(path);
    return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// ---- Numbered names ----------------------------------------------------------------------

struct NumberCase
{
    // Becomes the last part of the test's name, so it must be unique in its suite and hold no
    // spaces or punctuation.
    const char* name;
    // Numbers whose files are created before the name is asked for.
    std::set<int> existing;
    const char* expected;
};

// GoogleTest builds a new fixture for each parameter, so every case starts with a temporary folder
// of its own and sees no files of the case before.
class ScreenshotNumberTest : public testing::TestWithParam<NumberCase>
{
protected:
    TestSupport::ScopedTempDir m_dir;
};

TEST_P(ScreenshotNumberTest, TakesTheFirstFreeNumber)
{
    const NumberCase& c = GetParam();
    for (int number : c.existing)
    {
        char name[64];
        // %02i pads to at least two digits and cuts nothing: 2 gives "02" and 100 gives "100". The
        // files must be spelt just as the searched names are, or they would not count as taken.
        std::snprintf(name, sizeof name, "Demo Screenshot %02i.jpg", number);
        ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File(name), "x"));
    }
    EXPECT_EQ(GetScreenshotFileNameIn(FolderOf(m_dir), "Demo"), m_dir.File(c.expected));
}

// Both ends are included: Range(1, 99) holds 99 numbers. A first above last gives an empty set.
std::set<int> Range(int first, int last)
{
    std::set<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.insert(n);
    return numbers;
}

// The search starts at 1 and not after the highest number, so a lone 02 still gives 01. Past 99
// the name grows to three digits. With 1 to 999 all taken the answer is 999 again, the name of a
// file that exists.
INSTANTIATE_TEST_SUITE_P(
    Folders, ScreenshotNumberTest,
    testing::Values(NumberCase{"Empty", {}, "Demo Screenshot 01.jpg"},
                    NumberCase{"AfterTwo", {1, 2}, "Demo Screenshot 03.jpg"},
                    NumberCase{"GapFirst", {2}, "Demo Screenshot 01.jpg"},
                    NumberCase{"ThreeDigits", Range(1, 99), "Demo Screenshot 100.jpg"},
                    NumberCase{"AllTakenOverwritesTheLast", Range(1, 999), "Demo Screenshot 999.jpg"}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(ScreenshotNameTest, FolderAndPrefixAreTakenLiterally)
{
    // The folder does not exist, so no number is taken and 01 comes back without an error. An
    // empty and a null prefix give the same name, which keeps the space before "Screenshot".
    EXPECT_EQ(GetScreenshotFileNameIn("Q:\\no such folder", ""), "Q:\\no such folder\\ Screenshot 01.jpg");
    EXPECT_EQ(GetScreenshotFileNameIn("Q:\\no such folder", nullptr), "Q:\\no such folder\\ Screenshot 01.jpg");
    // Folder and prefix must not end up inside a format string: "%s", "%d" and "%n" have to come
    // out unchanged.
    EXPECT_EQ(GetScreenshotFileNameIn("Q:\\100%s", "50%d %n"), "Q:\\100%s\\50%d %n Screenshot 01.jpg");
}

TEST(ScreenshotNameTest, NumberedPicturesGoToTheScreenshotFolder)
{
    TestSupport::ScopedTempDir dir;
    const std::string folder = FolderOf(dir);
    // The lambda holds its own copy of the folder name, so the installed function does not depend
    // on the local variable.
    SetScreenshotFolderFunction([folder] { return folder; });
    EXPECT_EQ(GetScreenshotFolder(), folder);
    EXPECT_EQ(GetScreenshotFileName("Clock"), dir.File("Clock Screenshot 01.jpg"));
    // An empty function takes the setting back. Without this line later callers would still be
    // sent to a temporary folder that belongs to this test.
    SetScreenshotFolderFunction({});
    EXPECT_NE(GetScreenshotFolder(), folder);
}

// ---- Failures on the fake device -----------------------------------------------------------

TestSupport::FakeDirect3DOptions TwoAdapters()
{
    // The two heads have different modes, 64 x 48 and 32 x 16, so the size of a created surface
    // tells which head's mode was used.
    TestSupport::FakeDirect3DOptions options;
    options.adapters.resize(2);
    options.adapters[0].currentMode = {64, 48, 60, D3DFMT_X8R8G8B8};
    options.adapters[1].currentMode = {32, 16, 60, D3DFMT_X8R8G8B8};
    return options;
}

class ScreenshotFakeDeviceTest : public testing::Test
{
protected:
    FakeGraphicsDevice m_fake = FakeGraphicsDevice::Make(64, 48, TwoAdapters());
    TestSupport::ScopedTempDir m_dir;

    // The device behind m_fake.device as its test type, for reading the logged calls and ordering
    // a failure.
    TestSupport::CTestDevice& Test() const { return *m_fake.Test(); }
};

TEST(ScreenshotTest, ANullDeviceIsAnInvalidArgument)
{
    try
    {
        Screenshot(0, false, nullptr, "Demo", nullptr);
        // FAIL returns from the test and throws nothing by default, so a missing exception is not
        // mistaken for the one caught below.
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }
}

TEST_F(ScreenshotFakeDeviceTest, WithoutTheMultiHeadFlagSwapChainZeroIsReadAtTheHeadsModeSize)
{
    const std::string file = m_dir.File("head.jpg");
    // Head and swap chain are told apart here: head 1 without the flag gives a surface of 32 x 16,
    // the second adapter's mode, while the front buffer is read from swap chain 0.
    EXPECT_EQ(Screenshot(1, false, m_fake.device.Get(), nullptr, file.c_str()), 0);
    const auto created = Test().Calls("CreateOffscreenPlainSurface");
    ASSERT_EQ(created.size(), 1u);
    // U(n) is the call's argument at position n: width, height, format and pool for the surface,
    // and the swap chain for GetFrontBufferData.
    EXPECT_EQ(created[0].U(0), 32u);
    EXPECT_EQ(created[0].U(1), 16u);
    EXPECT_EQ(created[0].U(2), static_cast<unsigned>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(created[0].U(3), static_cast<unsigned>(D3DPOOL_SCRATCH));
    EXPECT_EQ(Test().Calls("GetFrontBufferData").at(0).U(0), 0u);
    EXPECT_TRUE(IsJpeg(file));

    EXPECT_EQ(Screenshot(1, true, m_fake.device.Get(), nullptr, file.c_str()), 0);
    // The log still holds the first picture's call, so the second one is at index 1. With the flag
    // set, the swap chain follows the head.
    EXPECT_EQ(Test().Calls("GetFrontBufferData").at(1).U(0), 1u);
}

TEST_F(ScreenshotFakeDeviceTest, AGivenFileNameIsUsedWithoutLookingForOthers)
{
    // The old content is no JPEG, so IsJpeg passes below only if this very file was overwritten.
    // The prefix "ignored" plays no part when a file name is given.
    ASSERT_TRUE(TestSupport::WriteFileBytes(m_dir.File("taken.jpg"), "old"));
    Screenshot(0, false, m_fake.device.Get(), "ignored", m_dir.File("taken.jpg").c_str());
    EXPECT_TRUE(IsJpeg(m_dir.File("taken.jpg")));
}

struct FailureCase
{
    const char* name;
    // Device method that is made to fail, or null when the failure comes from the path alone.
    const char* failingCall;
    // True puts the picture into a folder that was never created, so the file cannot be opened.
    bool missingFolder;
    // Whole message expected, where "%s" stands for the picture's path.
    const char* text;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test.
// TestWithParam would bring in a second Test base.
class ScreenshotFailureTest : public ScreenshotFakeDeviceTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(ScreenshotFailureTest, IsRaisedWithItsTextAndReleasesTheSurface)
{
    const FailureCase& c = GetParam();
    if (c.failingCall)
        Test().Fail(c.failingCall, D3DERR_INVALIDCALL);
    const std::string file = c.missingFolder ? m_dir.File("missing\\shot.jpg") : m_dir.File("shot.jpg");
    // Counted after the device exists and before the call, so a difference at the end can come
    // only from what Screenshot left behind.
    const std::size_t live = m_fake.Fake()->LiveObjectCount();
    try
    {
        Screenshot(0, false, m_fake.device.Get(), nullptr, file.c_str());
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        std::string expected = c.text;
        // The path lies in a temporary folder and is known only at run time, so it is put in here.
        // The device messages have no "%s" and stay as they are.
        const std::size_t at = expected.find("%s");
        if (at != std::string::npos)
            expected.replace(at, 2, file);
        EXPECT_EQ(error.what(), expected);
    }
    // In the front buffer and file cases the surface already exists when the exception is raised,
    // so it must be released on that way out too.
    EXPECT_EQ(m_fake.Fake()->LiveObjectCount(), live);
}

// One case for each step that can fail, in the order surface, front buffer, file. The messages are
// compared whole, so a change in wording, interface names included, breaks these cases.
INSTANTIATE_TEST_SUITE_P(
    Steps, ScreenshotFailureTest,
    testing::Values(
        FailureCase{"Surface", "CreateOffscreenPlainSurface", false,
                    "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed."},
        FailureCase{"FrontBuffer", "GetFrontBufferData", false,
                    "Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed."},
        FailureCase{"File", nullptr, true, "Function \"Screenshot\": The file \"%s\" could not be created."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- Files that cannot be written whole -----------------------------------------------------------

// A disk with room for so many bytes: the writes take what fits and then
// answer as the case says.
struct WriteCase
{
    const char* name;
    // Bytes the disk still takes, over all writes of the picture together.
    DWORD room;
    // The answer of the write that finds no room (ERROR_SUCCESS: it takes
    // nothing and says nothing, as some file systems do).
    DWORD answer;
    // Start of the reason, ending before the total size, since the length of the JPEG is not fixed
    // by the test.
    const char* reason;
};

class ScreenshotWriteTest : public ScreenshotFakeDeviceTest, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(ScreenshotWriteTest, AFileNotWrittenWholeIsRemovedAndRaised)
{
    const WriteCase& c = GetParam();
    // A copy, because the writer counts it down. It is declared before disk and so outlives the
    // writer that refers to it.
    DWORD room = c.room;
    const ScopedPictureFileWriter disk([&](HANDLE file, const BYTE* data, DWORD size, DWORD& written) {
        // With room for 100 bytes and a write of 600, part is 100, room drops to 0 and the write
        // gives the case's answer. Any further write gets a part of 0.
        const DWORD part = std::min(size, room);
        // Set first because WriteFile is skipped when nothing fits, and the caller would otherwise
        // read a stale count.
        written = 0;
        if (part > 0 && !WriteFile(file, data, part, &written, nullptr))
            return GetLastError();
        room -= written;
        // With ERROR_SUCCESS as the answer, only written being smaller than size shows that bytes
        // are missing. The code under test has to compare the two.
        return written < size ? c.answer : static_cast<DWORD>(ERROR_SUCCESS);
    });
    const std::string file = m_dir.File("cut.jpg");
    try
    {
        Screenshot(0, false, m_fake.device.Get(), nullptr, file.c_str());
        FAIL() << "no exception";
    }
    catch (const ScreenshotFileError& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  "Function \"Screenshot\": The file \"" + file + "\" could not be created.");
        EXPECT_THAT(error.Reason(), HasSubstr(c.reason));
        EXPECT_THAT(error.Reason(), HasSubstr("the part written was removed"));
        EXPECT_THAT(DescribeScreenshotFailure(error), HasSubstr(error.Reason()));
    }
    // Asking for the attributes fails when there is no such file, which shows that the 100 bytes
    // written before the error are gone as well.
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES) << "no cut picture is left";
}

// Errors 112 and 5 are ERROR_DISK_FULL and ERROR_ACCESS_DENIED handed on as answered. The silent
// disk gives no code of its own, so a short write has to be reported as error 39.
INSTANTIATE_TEST_SUITE_P(
    Disks, ScreenshotWriteTest,
    testing::Values(WriteCase{"FullDisk", 100, ERROR_DISK_FULL, "error 112 after 100 of "},
                    WriteCase{"FullDiskThatSaysNothing", 100, ERROR_SUCCESS, "error 39 after 100 of "},
                    WriteCase{"RefusedWrite", 0, ERROR_ACCESS_DENIED, "error 5 after 0 of "}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// ---- A real frame ------------------------------------------------------------------------------

// Copies the back buffer into the top-left corner of the picture surface: the
// front buffer reads back black under Wine.
HRESULT CopyBackBuffer(IDirect3DDevice9* device, UINT, IDirect3DSurface9* target)
{
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back, system;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(hr))
        return hr;
    D3DSURFACE_DESC backDesc{}, targetDesc{};
    back->GetDesc(&backDesc);
    target->GetDesc(&targetDesc);
    // GetRenderTargetData needs a system memory surface of the same size and format as its source,
    // hence the values taken from the back buffer's description.
    hr = device->CreateOffscreenPlainSurface(backDesc.Width, backDesc.Height, backDesc.Format, D3DPOOL_SYSTEMMEM,
                                             &system, nullptr);
    if (SUCCEEDED(hr))
        hr = device->GetRenderTargetData(back.Get(), system.Get());
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT from{}, to{};
    system->LockRect(&from, nullptr, D3DLOCK_READONLY);
    target->LockRect(&to, nullptr, 0);
    // The smaller width and height bound the loops, since the picture has the size of the display
    // mode and the back buffer may differ. Rows are found through Pitch, which can exceed width
    // times 4. Pixels are copied as DWORDs, so both formats must have 32 bits. The OR makes alpha
    // opaque, as an X8 format leaves that byte undefined.
    for (UINT y = 0; y < std::min(backDesc.Height, targetDesc.Height); ++y)
        for (UINT x = 0; x < std::min(backDesc.Width, targetDesc.Width); ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(to.pBits) + y * to.Pitch)[x] =
                reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(from.pBits) + y * from.Pitch)[x] | 0xFF000000;
    target->UnlockRect();
    system->UnlockRect();
    return D3D_OK;
}

class ScreenshotRealDeviceTest : public TestSupport::CRealDeviceTest
{
protected:
    void TearDown() override
    {
        // Some tests install a reader whose lambda refers to their local variables. Those are gone
        // by now, so the reader must not stay for the next test.
        SetFrontBufferReader({});
        SetScreenshotFolderFunction({});
        CRealDeviceTest::TearDown();
    }

    // The adapter's current mode, which sets the picture's size. It stays all zero if the query
    // fails.
    D3DDISPLAYMODE Mode() const
    {
        D3DDISPLAYMODE mode{};
        Real().Direct3D()->GetAdapterDisplayMode(0, &mode);
        return mode;
    }

    // The picture's pixel at (x, y), through a surface it is loaded into.
    DWORD PixelOf(const std::string& file, UINT x, UINT y)
    {
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
        Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
        // The surface gets the picture's own size, so with D3DX_FILTER_NONE each pixel is loaded
        // unscaled and (x, y) means the same place in both.
        EXPECT_EQ(Device()->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                        &surface, nullptr),
                  D3D_OK);
        // EXPECT goes on after a failure and ASSERT cannot be used in a function that returns a
        // value, so a missing surface needs this check before it is used.
        if (!surface)
            return 0;
        EXPECT_EQ(D3DXLoadSurfaceFromFileA(surface.Get(), nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                           nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        const DWORD pixel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
        surface->UnlockRect();
        return pixel;
    }

    TestSupport::ScopedTempDir m_dir;
};

TEST_F(ScreenshotRealDeviceTest, WritesTheFrameAsAJpegOfTheDisplayModeSize)
{
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);
    Device()->Present(nullptr, nullptr, nullptr, nullptr);
    const std::string file = m_dir.File("front.jpg");
    ASSERT_EQ(Screenshot(0, false, Device(), nullptr, file.c_str()), 0);
    ASSERT_TRUE(IsJpeg(file));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
    // The expected size is that of the whole display mode, not of the kWidth by kHeight back
    // buffer. The colour is not checked here, because the front buffer may read back black.
    EXPECT_EQ(info.Width, Mode().Width);
    EXPECT_EQ(info.Height, Mode().Height);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
}

TEST_F(ScreenshotRealDeviceTest, TheDrawnPixelsReachTheNumberedPictures)
{
    const std::string folder = FolderOf(m_dir);
    SetScreenshotFolderFunction([folder] { return folder; });
    SetFrontBufferReader(&CopyBackBuffer);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);

    ASSERT_EQ(Screenshot(0, false, Device(), "Demo", nullptr), 0);
    // The same call again finds 01 taken and must move on to 02.
    ASSERT_EQ(Screenshot(0, false, Device(), "Demo", nullptr), 0);
    const std::string first = m_dir.File("Demo Screenshot 01.jpg");
    ASSERT_TRUE(IsJpeg(first));
    EXPECT_TRUE(IsJpeg(m_dir.File("Demo Screenshot 02.jpg")));
    // CopyBackBuffer fills only the top-left corner of the picture, so the middle of the back
    // buffer is looked at, not the middle of the picture.
    const DWORD pixel = PixelOf(first, kWidth / 2, kHeight / 2);
    // JPEG loses a little of the colour, so the pixel is compared with a tolerance.
    EXPECT_TRUE(TestSupport::IsNearColour(pixel, 0x20C040u));
}

TEST_F(ScreenshotRealDeviceTest, AFrontBufferThatReadsNothingGivesTheKeptFrame)
{
    CRenderedFrameCopy kept;
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);
    ASSERT_EQ(kept.Keep(Device(), 0), D3D_OK);
    // A later frame that was not kept.
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC02040, 1.0f, 0);
    // The failure is ordered on Recording(), so the pictures below are taken through Recording()
    // and not Device().
    Recording()->FailAlways("GetFrontBufferData", D3DERR_INVALIDCALL);
    SetFrontBufferReader(FrontBufferOrKeptFrame(kept));

    const std::string file = m_dir.File("kept.jpg");
    ASSERT_EQ(Screenshot(0, false, Recording(), nullptr, file.c_str()), 0);
    const DWORD pixel = PixelOf(file, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(TestSupport::IsNearColour(pixel, 0x20C040u));
    EXPECT_FALSE(IsSurfaceBlack(nullptr)) << "nothing to read is no black picture";

    // Without a kept frame the front buffer's failure stands.
    kept.Release();
    EXPECT_THROW(Screenshot(0, false, Recording(), nullptr, file.c_str()), std::runtime_error);
}
// The screenshot key has no kept frame: where the front buffer cannot be read
// it draws the frame once more, and only there, and keeps what it drew.
TEST_F(ScreenshotRealDeviceTest, AFrameIsKeptForThePictureOnlyWhenTheFrontBufferFails)
{
    CRenderedFrameCopy kept;
    int draws = 0;
    // Stands for drawing the scene again: it counts its calls, draws the known colour and fills
    // kept, which the reader then copies from.
    SetFrontBufferReader(FrontBufferOrKeptFrame(kept, [&] {
        ++draws;
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);
        kept.KeepRenderTarget(Device());
    }));
    const std::string file = m_dir.File("drawn.jpg");
    // The front buffer that reads black under Wine.
    ASSERT_EQ(Screenshot(0, false, Recording(), nullptr, file.c_str()), 0);
    EXPECT_EQ(draws, 1);
    const DWORD pixel = PixelOf(file, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(TestSupport::IsNearColour(pixel, 0x20C040u));

    // A failing front buffer, and a frame already kept: not drawn again.
    Recording()->FailAlways("GetFrontBufferData", D3DERR_INVALIDCALL);
    ASSERT_EQ(Screenshot(0, false, Recording(), nullptr, file.c_str()), 0);
    EXPECT_EQ(draws, 1);

    // Nothing to draw with: the front buffer's failure stands.
    kept.Release();
    // This callback keeps nothing, so kept is still empty after it ran and there is no frame to
    // fall back on.
    SetFrontBufferReader(FrontBufferOrKeptFrame(kept, [] {}));
    EXPECT_THROW(Screenshot(0, false, Recording(), nullptr, file.c_str()), std::runtime_error);
    EXPECT_EQ(kept.KeepRenderTarget(nullptr), E_POINTER);
}

// Antialiasing gives the device a multisampled back buffer, which cannot be
// read back directly; the kept frame must still hold the picture.
TEST_F(ScreenshotRealDeviceTest, AMultisampledFrameIsKeptToo)
{
    D3DPRESENT_PARAMETERS params = Real().PresentParameters();
    params.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    // A device without four samples fails the test here, before Reset is tried with parameters it
    // would refuse.
    ASSERT_EQ(Real().Direct3D()->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, params.BackBufferFormat,
                                                             params.Windowed, params.MultiSampleType, nullptr),
              D3D_OK);
    ASSERT_EQ(Device()->Reset(&params), D3D_OK);
    CRenderedFrameCopy kept;
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);
    ASSERT_EQ(kept.Keep(Device(), 0), D3D_OK);
    ASSERT_TRUE(kept.HasFrame());

    Microsoft::WRL::ComPtr<IDirect3DSurface9> picture;
    ASSERT_EQ(Device()->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                    picture.GetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(kept.CopyTo(picture.Get()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(picture->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The first row starts at pBits, so no pitch is needed. Clear coloured the whole frame, which
    // makes any column as good as another.
    const DWORD pixel = static_cast<const DWORD*>(locked.pBits)[kWidth / 2];
    picture->UnlockRect();
    // No JPEG lies between, so the colour must match exactly. Alpha is masked out.
    EXPECT_EQ(pixel & 0x00FFFFFF, 0x20C040u) << std::hex << pixel;
    // Releases the frame first, so that kept holds nothing of the multisampled device when
    // Real().Reset() runs.
    kept.Release();
    Real().Reset();
}
}  // namespace
