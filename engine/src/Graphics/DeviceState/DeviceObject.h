#pragma once

// Base of every object that holds device resources a reset destroys
// (DEFAULT-pool buffers, textures, render targets). Constructing one
// registers it with the render-state manager, destroying one removes it.
// Before a reset the manager calls OnLostDevice; the object builds its
// resources again lazily on its next use.
class CDeviceObject
{
public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases every device resource the object holds.
    virtual void OnLostDevice() = 0;
};
