/*
 * Keeps each object registered with the render-state manager from construction until destruction.
 */
#include "Graphics/DeviceObject.h"

#include "Graphics/RenderStateManager.h"

CDeviceObject::CDeviceObject()
{
    CRenderStateManager::Instance()->RegisterDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    CRenderStateManager::Instance()->UnregisterDeviceObject(this);
}
