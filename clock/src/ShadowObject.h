#pragma once

#include <cstdint>

#include "Scene/RenderQueue.h"

class GeomObject;

// Draws one shadow node of the clock in the render queue's transparent band:
// the node's meshes blend into the picture behind them under the node's own
// overrides (the clock makes the shadow texture multiply what lies beneath),
// the farthest shadows first. The node stays the scene's; this object only
// draws it, and its one part stands in the queue in place of the node's own.
class CShadowObject : public RenderQueueObject, public RenderQueueObjectPart
{
public:
    static constexpr int32_t kShadowPriority = 200000;

    explicit CShadowObject(GeomObject* node);

    unsigned GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(unsigned index) override { return index == 0 ? this : nullptr; }

    // Alpha blending and alpha test on inside one state level, then every
    // mesh of the node in index order.
    void Draw() override;
    // Minus the distance from the camera applied last to the node.
    void UpdateSortKey() override;

    GeomObject* GetNode() const { return m_node; }

private:
    GeomObject* m_node;  // not owned
};
