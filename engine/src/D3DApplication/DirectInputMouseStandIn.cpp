/*
 * Hands out one process-wide mouse object, built on first use.
 */
#include "D3DApplication/DirectInputMouseStandIn.h"

CDirectInputMouse* CDirectInputMouse::Instance()
{
    static CDirectInputMouse mouse;
    return &mouse;
}
