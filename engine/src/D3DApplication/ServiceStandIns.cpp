/*
 * Supplies plain substitutes for services whose real headers are absent, each group compiled only
 * under its own macro. The timer really measures time; the quad draws nothing, the screenshot
 * throws and the cursor call returns a failure code.
 */
#include "D3DApplication/ServiceStandIns.h"

#include <stdexcept>

#ifdef GALLOWMERE_DXUTIL_STAND_IN
namespace DXUtil
{
float Timer(int command)
{
    static LARGE_INTEGER frequency{};
    static LONGLONG base = 0;
    static LONGLONG stopTime = 0;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    switch (command)
    {
    case 1:
        // Moves the base forward by the time spent stopped. Started at tick 1000, stopped at 1500
        // and started again at 1800, the base becomes 1300, so tick 2000 reads as 700 ticks.
        base += now.QuadPart - stopTime;
        stopTime = 0;
        return 0.0f;
    case 2:
        stopTime = now.QuadPart;
        return 0.0f;
    case 5:
        // While stopped, the reading stays frozen at the stop time.
        return static_cast<float>(static_cast<double>((stopTime ? stopTime : now.QuadPart) - base) /
                                  static_cast<double>(frequency.QuadPart ? frequency.QuadPart : 1));
    default:
        return -1.0f;
    }
}

void DrawAlphaQuad(IDirect3DDevice9*, const RECT&, IDirect3DBaseTexture9*, BYTE, bool, D3DCOLOR) {}
}  // namespace DXUtil
#endif

#ifdef GALLOWMERE_SCREENSHOT_STAND_IN
int Screenshot(unsigned, bool, IDirect3DDevice9*, const char*, const char*)
{
    throw std::runtime_error("screenshots are not available yet");
}
#endif

#ifdef GALLOWMERE_D3DUTIL_STAND_IN
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9*, HICON)
{
    return E_NOTIMPL;
}
#endif
