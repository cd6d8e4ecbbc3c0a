#pragma once

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>

// Stand-in for the DirectInput mouse until the scene objects exist: the
// process has no DirectInput mouse device, so the frame has none to acquire.
class CDirectInputMouse
{
public:
    static CDirectInputMouse* Instance();

    IDirectInputDevice8A* m_pDevice = nullptr;
};
