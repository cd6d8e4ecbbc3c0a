/*
 * Asks the dxerr9 library and turns a null answer into "Unknown".
 */
#include "Utils/DXErrors.h"

#include <dxerr9.h>

const char* GetDXErrorName(HRESULT result)
{
    const char* name = DXGetErrorString9A(result);
    return name ? name : "Unknown";
}
