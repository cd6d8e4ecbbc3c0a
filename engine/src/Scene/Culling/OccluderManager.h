#pragma once

// Occluders: flat quads (objects whose name contains "Occluder") that hide
// what lies behind them from the camera. Every frame each quad in view
// becomes a volume of five planes (a cap facing the camera and four sides
// through the camera position); a mesh whose box lies wholly inside one of
// the volumes is not drawn.
//
// Main thread only.
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Objects/SceneObjects.h"

#include <array>
#include <vector>

// One occluder quad (corners in the owner's space, planes zero) or one
// occlusion volume of the frame (corners in world space; planes: the cap,
// then the four sides).
struct Occluder
{
    std::array<D3DXVECTOR3, 4> corners{};
    GeomObject* owner = nullptr;
    std::array<D3DXPLANE, 5> planes{};
};

class COccluderManager
{
public:
    COccluderManager() = default;
    COccluderManager(const COccluderManager&) = delete;
    COccluderManager& operator=(const COccluderManager&) = delete;

    // A quad from the box of the object's first mesh, taken as flat in its
    // local xy plane; enables the manager. An object without meshes cannot
    // occlude anything and is refused (false).
    bool AddOccluder(GeomObject* object);

    // The volumes of this frame, seen from the camera; nothing while disabled.
    // Without a camera there is nothing to see from: no volumes.
    void Update(Camera* camera);

    // The mesh contract: a box (its eight corners in world space) is hidden
    // when some volume has every corner at 0 or behind each of its planes.
    bool IsBoxOccluded(const D3DXVECTOR3* corners, size_t count) const;

    void Enable() { m_enabled = true; }
    void Disable() { m_enabled = false; }
    bool IsEnabled() const { return m_enabled; }

    const std::vector<Occluder>& GetOccluders() const { return m_occluders; }
    const std::vector<Occluder>& GetVolumes() const { return m_volumes; }
    Camera* GetCamera() const { return m_camera; }

private:
    std::vector<Occluder> m_occluders;
    std::vector<Occluder> m_volumes;
    bool m_enabled = false;
    const FrustumPlaneArray* m_frustum = &CurrentFrustumPlanes;
    D3DXVECTOR3 m_cameraPosition{0, 0, 0};
    Camera* m_camera = nullptr;
};
