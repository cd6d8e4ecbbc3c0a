#pragma once

#include "Graphics/DeviceState/RenderStateManager.h"

#include <windows.h>

#include <d3d9.h>

// State set-ups shared by the code that draws flat things over the screen
// (text, filled and textured rectangles, debug shapes). Each one sets its
// states in the order written here.

// Switches colour and alpha off on one texture stage, so that nothing after
// it changes what the earlier stages made.
inline void DisableTextureStage(CRenderStateManager& states, DWORD stage)
{
    states.SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states.SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// DisableTextureStage for every stage from first to last, both included.
inline void DisableTextureStages(CRenderStateManager& states, DWORD first, DWORD last)
{
    for (DWORD stage = first; stage <= last; ++stage)
        DisableTextureStage(states, stage);
}

// Stage 0 passes one argument (a D3DTA_* value) through as both colour and alpha.
inline void SelectStageZeroArgument(CRenderStateManager& states, DWORD argument)
{
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_COLORARG1, argument);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, argument);
}

// A screen rectangle blended by its alpha over whatever is there: no alpha
// test, no depth, no culling and no fog.
inline void SetScreenRectBlendStates(CRenderStateManager& states)
{
    states.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states.SetRenderState(D3DRS_ZENABLE, FALSE);
    states.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
}
