/*
 * Registers each device object by address with the render-state manager for exactly its lifetime.
 */
#include "Graphics/DeviceState/DeviceObject.h"

#include "Graphics/DeviceState/RenderStateManager.h"

CDeviceObject::CDeviceObject()
{
    CRenderStateManager::Instance()->RegisterDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    CRenderStateManager::Instance()->UnregisterDeviceObject(this);
}
