/*
 * Holds three independent camera pointers that it does not own; publishing overwrites a slot, null
 * included, and the getters return it unchecked.
 */
#include "Graphics/DeviceState/PublishedCameras.h"

#include <initializer_list>

namespace
{
CPublishedCamera* g_current = nullptr;
CPublishedCamera* g_applied = nullptr;
CPublishedCamera* g_projector = nullptr;
}  // namespace

void PublishCurrentCamera(CPublishedCamera* camera)
{
    g_current = camera;
}

CPublishedCamera* GetPublishedCurrentCamera()
{
    return g_current;
}

void PublishAppliedCamera(CPublishedCamera* camera)
{
    g_applied = camera;
}

CPublishedCamera* GetPublishedAppliedCamera()
{
    return g_applied;
}

void PublishProjectorCamera(CPublishedCamera* camera)
{
    g_projector = camera;
}

CPublishedCamera* GetPublishedProjectorCamera()
{
    return g_projector;
}

void UnpublishCamera(const CPublishedCamera* camera)
{
    // One camera may fill several slots, so the loop goes through them all. It holds slot
    // addresses because the pointers themselves must be cleared.
    for (CPublishedCamera** slot : {&g_current, &g_applied, &g_projector})
        if (*slot == camera)
            *slot = nullptr;
}
