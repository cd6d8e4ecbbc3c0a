// The per-frame render pass.
#include "Scene/Scene.h"

#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"

void Scene::PublishCurrentCamera() {}

void Scene::Render()
{
    if (m_currentCamera)
        PublishCurrentCamera();
    m_root->UpdateHierarchy();
    if (m_currentCamera)
        m_currentCamera->Apply();
    m_octree->UpdateVisibility();
    m_occluders->Update(m_currentCamera);
    m_lightList->Apply();
    m_renderQueue.Render();
}

void Scene::Update()
{
    PublishCurrentCamera();
    m_root->UpdateHierarchy();
    if (m_currentCamera)
    {
        m_currentCamera->Apply();
        m_octree->UpdateVisibility();
    }
    m_lightList->Apply();
    m_occluders->Update(m_currentCamera);
}
