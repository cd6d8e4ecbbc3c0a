#pragma once

#include <windows.h>

#include <d3d9.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// Saves what a head of the device shows (its front buffer) as a JPEG file.
// Failures are raised as exceptions, never returned:
//   std::invalid_argument for a null device,
//   std::runtime_error when the surface cannot be made, the front buffer
//   cannot be read or the file cannot be written (a ScreenshotFileError when
//   the file could not be written whole).
// Whatever is raised, the surface and the Direct3D object are released first,
// and a file that could not be written whole is removed: a cut JPEG must not
// pass for a picture.
//
// With a file name, that name is used unchanged; otherwise the picture goes to
// the next free "<prefix> Screenshot NN.jpg" in the screenshot folder. The
// front buffer of swap chain `head` is read when multiHead is set, else that
// of swap chain 0; the picture has the size of the display mode of adapter
// `head`. Returns 0. Main thread only, between frames.
int Screenshot(UINT head, bool multiHead, IDirect3DDevice9* device, const char* prefix, const char* fileName);

// The file of a picture could not be written whole. what() is Screenshot's
// own text; Reason() says what the system answered, how much was written and
// whether the part written was removed.
class ScreenshotFileError : public std::runtime_error
{
public:
    ScreenshotFileError(const std::string& text, std::string reason)
        : std::runtime_error(text), m_reason(std::move(reason))
    {
    }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_reason;
};

// The text of a failure of Screenshot for a log line: what() with the
// reason of a ScreenshotFileError.
std::string DescribeScreenshotFailure(const std::exception& error);

// Folder + "\" + prefix + " Screenshot %02i.jpg" for the first number from 1
// to 999 with no file; the name with 999 when all exist. Folder and prefix are
// taken literally (a null prefix counts as empty).
std::string GetScreenshotFileName(const char* prefix);
std::string GetScreenshotFileNameIn(const std::string& folder, const char* prefix);

// The folder numbered pictures go to: the user's pictures folder, or "C:\"
// when the shell does not know it.
std::string GetScreenshotFolder();

// Seams: where numbered pictures go, and how the front buffer is read (the
// device's GetFrontBufferData by default). Empty functions restore the
// defaults; setting a reader returns the one it replaces.
using ScreenshotFolderFunction = std::function<std::string()>;
using FrontBufferReader = std::function<HRESULT(IDirect3DDevice9* device, UINT swapChain, IDirect3DSurface9* target)>;
void SetScreenshotFolderFunction(ScreenshotFolderFunction function);
FrontBufferReader SetFrontBufferReader(FrontBufferReader reader);

// Seam: how the bytes of a picture file go to the open file, one write at a
// time (WriteFile by default), so that a test can stand in a full disk or a
// refused write. Returns ERROR_SUCCESS or the system error; written gets the
// bytes written either way. Setting a writer returns the one it replaces; an
// empty function restores the default.
using PictureFileWriter = std::function<DWORD(HANDLE file, const BYTE* data, DWORD size, DWORD& written)>;
PictureFileWriter SetPictureFileWriter(PictureFileWriter writer);

// A reader installed for the object's lifetime; the one it replaced comes back.
class ScopedFrontBufferReader
{
public:
    explicit ScopedFrontBufferReader(FrontBufferReader reader) : m_previous(SetFrontBufferReader(std::move(reader))) {}
    ~ScopedFrontBufferReader() { SetFrontBufferReader(std::move(m_previous)); }
    ScopedFrontBufferReader(const ScopedFrontBufferReader&) = delete;
    ScopedFrontBufferReader& operator=(const ScopedFrontBufferReader&) = delete;

private:
    FrontBufferReader m_previous;
};

// A picture-file writer installed for the object's lifetime.
class ScopedPictureFileWriter
{
public:
    explicit ScopedPictureFileWriter(PictureFileWriter writer) : m_previous(SetPictureFileWriter(std::move(writer))) {}
    ~ScopedPictureFileWriter() { SetPictureFileWriter(std::move(m_previous)); }
    ScopedPictureFileWriter(const ScopedPictureFileWriter&) = delete;
    ScopedPictureFileWriter& operator=(const ScopedPictureFileWriter&) = delete;

private:
    PictureFileWriter m_previous;
};
