#pragma once

// The cameras the scene publishes for code below it: texture maps turn
// reflection vectors and projections with the current camera's view, and the
// standard effect parameters read the eye position. The scene's cameras
// implement the interface; the scene publishes its current camera at the start
// of each render pass (and the camera applied last), and clears a pointer
// before the camera behind it goes.
//
// Main thread only.
#include <windows.h>

#include <d3dx9.h>

class CPublishedCamera
{
public:
    // The camera's world position.
    virtual D3DXVECTOR3 GetPublishedPosition() = 0;
    // Brings the view matrix up to date and returns it.
    virtual D3DXMATRIX GetPublishedView() = 0;

protected:
    ~CPublishedCamera() = default;
};

// The scene's current camera, published by its render pass; null before.
void PublishCurrentCamera(CPublishedCamera* camera);
CPublishedCamera* GetPublishedCurrentCamera();
// The camera applied to the device last; null before any was.
void PublishAppliedCamera(CPublishedCamera* camera);
CPublishedCamera* GetPublishedAppliedCamera();
// The projector of projection maps; nothing in the program publishes one.
void PublishProjectorCamera(CPublishedCamera* camera);
CPublishedCamera* GetPublishedProjectorCamera();
// Clears every pointer to the camera (its destructor calls it).
void UnpublishCamera(const CPublishedCamera* camera);
