// The per-frame render pass.
#include "Scene/Scene.h"

#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Objects/Cameras/ControlledCamera.h"

D3DXVECTOR3 Scene::CameraPublication::GetPublishedPosition()
{
    return camera ? *camera->GetPosition() : D3DXVECTOR3(0, 0, 0);
}

// Refreshes the view before copying it, so the result belongs to the camera's state at this call.
// Without a camera it is the identity.
D3DXMATRIX Scene::CameraPublication::GetPublishedView()
{
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    if (camera)
    {
        camera->UpdateView();
        view = camera->GetViewMatrix();
    }
    return view;
}

// Also works with no current camera: the pointers then become null, which clears what was
// published before.
void Scene::PublishCameras()
{
    CurrentCameraPointers& pointers = CurrentCameraPointers::Instance();
    pointers.billboard = m_currentCamera;
    pointers.noiseModifier = m_currentCamera;
    m_cameraPublication.camera = m_currentCamera;
    PublishCurrentCamera(m_currentCamera ? &m_cameraPublication : nullptr);
}

// World matrices come first because the camera's Apply depends on them, and visibility follows
// Apply so that it sees this frame's camera. With no current camera, publishing is skipped.
void Scene::Render()
{
    if (m_currentCamera)
        PublishCameras();
    m_root->UpdateHierarchy();
    if (m_currentCamera)
    {
        m_currentCamera->Apply();
        PublishAppliedCamera(&m_cameraPublication);
    }
    m_octree->UpdateVisibility();
    m_occluders->Update(m_currentCamera);
    m_lightList->Apply();
    if (!Camera::GetCurrent())
        return;
    m_renderQueue.Render();
}

// Brings the scene up to date without drawing. Unlike Render, it publishes a missing camera too.
void Scene::Update()
{
    PublishCameras();
    m_root->UpdateHierarchy();
    if (m_currentCamera)
    {
        m_currentCamera->Apply();
        PublishAppliedCamera(&m_cameraPublication);
        m_octree->UpdateVisibility();
    }
    m_lightList->Apply();
    m_occluders->Update(m_currentCamera);
}

void Scene::UseControlledCamera()
{
    m_currentCamera = CControlledCamera::Create(m_currentCamera);
}
