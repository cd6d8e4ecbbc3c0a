#pragma once

#include "Graphics/DeviceState/RenderStateManager.h"

// The process-wide state manager, as the graphics code under test reaches it.
inline CRenderStateManager& Manager()
{
    return *CRenderStateManager::Instance();
}
