#pragma once

#include "Graphics/Text/OverlayText.h"
#include "Utils/TuningControl/TuningControl.h"

#include <cstdint>
#include <string>

// The tuning console's view of the tuning tree: colours and layout, and the
// drawing of a node's rows as texts in a batch over background rectangles.
// The tree itself (rows, filter, expansion) lives with the tuning control;
// only what needs the screen is here.
namespace TuningOverlay
{
struct COverlayStyle
{
    D3DXCOLOR activeAdd{0, 0, 0, 1};
    D3DXCOLOR branches{0, 0, 0, 1};
    D3DXCOLOR leaves{0, 0, 0, 1};
    D3DXCOLOR values{0, 0, 0, 1};
    D3DXCOLOR details{0, 0, 0, 1};
    D3DXCOLOR backgroundColor{0, 0, 0, 1};
    D3DXCOLOR filter{0, 0, 0, 1};
    D3DXCOLOR path{0, 0, 0, 1};
    bool enableBackground = false;
    float backgroundDisplX = 0.0f;
    float backgroundDisplY = 0.0f;
    int32_t tabShift = 0;
    float fontScale = 1.0f;
    float posX = 0.0f;
    float posY = 0.0f;
    int32_t showedParametersDispl = 0;
};

// Where rows go: the console's text batch and its filled rectangles. The
// rectangles are drawn at once, the texts when the caller draws the batch,
// so texts end up on top.
struct COverlayTarget
{
    IOverlayText& text;
    OverlayRectFunction drawRect;
};

// The background behind a stretch of a line from x to end at the line's top y,
// when the style has backgrounds on.
void DrawRowBackground(const COverlayTarget& target, const COverlayStyle& style, int x, int y, int end);

// The colour with the added colour summed in (each channel at most 1, alpha
// 1) when selected; the colour unchanged otherwise.
D3DXCOLOR HighlightColour(const D3DXCOLOR& colour, const D3DXCOLOR& add, bool selected);

// One row's prefix and name at the row's place; returns their width.
int32_t DrawRow(const COverlayTarget& target, const COverlayStyle& style, int row, int depth, const std::string& name,
                const std::string& prefix, const D3DXCOLOR& colour, int cursorRow);

// "(..)", or with details shown the step and range, e.g. "(0.1000000000 [0 - ..])";
// returns the width drawn.
int32_t DrawLeafDetails(const COverlayTarget& target, const COverlayStyle& style, const TuningControl::CLeaf& leaf,
                        const D3DXVECTOR2& position, const D3DXCOLOR& colour, bool detailsShown);

// Adds the node's visible rows within the window around the cursor row.
void DrawNode(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CNode& node, int row,
              int depth, const std::string& name, int cursorRow, bool showDetails);
void DrawBranch(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CBranch& branch, int row,
                int depth, const std::string& name, int cursorRow, bool showDetails);
void DrawLeaf(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CLeaf& leaf, int row,
              int depth, const std::string& name, int cursorRow, bool showDetails);
}  // namespace TuningOverlay
