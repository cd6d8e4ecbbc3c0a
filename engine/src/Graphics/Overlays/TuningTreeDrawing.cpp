/*
 * Draws the tuning tree as indented text rows around the cursor. DrawBranch walks the tree
 * recursively and gives each node a row number, while the leaf functions add values and details to
 * the name that DrawRow has placed. Row numbers run over the whole visible tree, and InWindow
 * decides which of them are actually drawn. RowX and RowY turn depth and row into pixels, with the
 * cursor row fixed at the style's posY. Each piece of text returns its width, which moves the pen
 * along and finally sets the right edge of the background.
 */
#include "Graphics/Overlays/TuningTreeDrawing.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstdlib>

namespace TuningOverlay
{
namespace
{
bool InWindow(const COverlayStyle& style, int row, int cursorRow)
{
    // Widened to 64 bits so that the subtraction cannot overflow. With 10 rows shown each way and
    // the cursor on row 50, rows 40 to 60 pass; a negative setting lets none through.
    return std::abs(static_cast<long long>(row) - cursorRow) <= style.showedParametersDispl;
}

float RowHeight(const COverlayTarget& target, const COverlayStyle& style)
{
    // Left as a fraction so that rounding does not build up over the rows. With a line height of
    // 18 and a scale of 0.75 a row is 13.5 high, and rows 1 and 2 below the cursor start 13 and 27
    // pixels down from a posY of 0.
    return static_cast<float>(target.text.GetLineHeight()) * style.fontScale;
}

int RowX(const COverlayStyle& style, int depth)
{
    // With posX 10 and a tab shift of 20, a node at depth 2 starts at 50.
    return static_cast<int>(style.posX + static_cast<float>(style.tabShift * depth));
}

int RowY(const COverlayTarget& target, const COverlayStyle& style, int row, int cursorRow)
{
    return static_cast<int>(style.posY + static_cast<float>(row - cursorRow) * RowHeight(target, style));
}

// Adds one piece of a row where the previous one ended and moves the pen.
void AddPiece(const COverlayTarget& target, const COverlayStyle& style, int& pen, int y, const std::string& text,
              const D3DXCOLOR& colour)
{
    pen += target.text.AddText(text, D3DXVECTOR2(static_cast<float>(pen), static_cast<float>(y)), colour,
                               style.fontScale);
}

std::string NumberText(float number, const TuningControl::CLeafInfo& info)
{
    // Going through a temporary CValue with the leaf's own info gives steps and limits the same
    // number format as the values beside them.
    return TuningControl::CValue(number, &info, false).GetText();
}

void DrawScalarLeaf(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CLeaf& leaf, int row,
                    int depth, const std::string& name, int cursorRow, bool showDetails)
{
    if (!InWindow(style, row, cursorRow))
        return;
    // A scalar leaf keeps its one value at index 0, so that is the index that marks it as under
    // the cursor.
    const bool lit = leaf.IsSelected() && leaf.GetSelectedValue() == 0;
    const D3DXCOLOR leaves = HighlightColour(style.leaves, style.activeAdd, lit);
    const int x = RowX(style, depth);
    const int y = RowY(target, style, row, cursorRow);
    // DrawRow returns a width and not a position, hence the added x.
    int pen = x + DrawRow(target, style, row, depth, name, "", leaves, cursorRow);
    AddPiece(target, style, pen, y, " = ", leaves);
    AddPiece(target, style, pen, y, leaf.PeekValue(0).GetText(), HighlightColour(style.values, style.activeAdd, lit));
    AddPiece(target, style, pen, y, " ", style.leaves);
    // Details are spelled out only on the row under the cursor; other rows show the short form
    // even when details are switched on.
    pen += DrawLeafDetails(target, style, leaf, D3DXVECTOR2(static_cast<float>(pen), static_cast<float>(y)),
                           HighlightColour(style.details, style.activeAdd, lit), showDetails && lit);
    // Covers the full row, including the stretch behind the name for which DrawRow has already
    // drawn a rectangle.
    DrawRowBackground(target, style, x, y, pen);
}

void DrawArrayLeaf(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CLeaf& leaf, int row,
                   int depth, const std::string& name, int cursorRow, bool showDetails)
{
    // No early return when the array's own row is outside the window: its elements have rows of
    // their own and may still be inside.
    if (InWindow(style, row, cursorRow))
    {
        // Index -1 stands for the array's own row, as opposed to one of its elements.
        const bool lit = leaf.IsSelected() && leaf.GetSelectedValue() == -1;
        const D3DXCOLOR leaves = HighlightColour(style.leaves, style.activeAdd, lit);
        const int x = RowX(style, depth);
        const int y = RowY(target, style, row, cursorRow);
        int pen = x + DrawRow(target, style, row, depth, name, leaf.IsExpanded() ? "- " : "+ ", leaves, cursorRow);
        AddPiece(target, style, pen, y, " ", style.leaves);
        pen += DrawLeafDetails(target, style, leaf, D3DXVECTOR2(static_cast<float>(pen), static_cast<float>(y)),
                               HighlightColour(style.details, style.activeAdd, lit), showDetails && lit);
        DrawRowBackground(target, style, x, y, pen);
    }
    if (!leaf.IsExpanded())
        return;
    for (std::size_t i = 0; i < leaf.GetValueCount(); ++i)
    {
        // Elements follow the array's row directly: for an array on row 5 with three values they
        // take rows 6, 7 and 8.
        const int valueRow = row + 1 + static_cast<int>(i);
        if (!InWindow(style, valueRow, cursorRow))
            continue;
        const bool lit = leaf.IsSelected() && leaf.GetSelectedValue() == static_cast<int>(i);
        const D3DXCOLOR leaves = HighlightColour(style.leaves, style.activeAdd, lit);
        const int x = RowX(style, depth + 1);
        const int y = RowY(target, style, valueRow, cursorRow);
        // The opening bracket is the prefix, the index is the name and the closing bracket comes
        // with the equals sign, giving a row such as "[2] = " followed by the value.
        int pen = x + DrawRow(target, style, valueRow, depth + 1, FormatString("%i", static_cast<int>(i)), "[",
                              leaves, cursorRow);
        AddPiece(target, style, pen, y, "] = ", leaves);
        AddPiece(target, style, pen, y, leaf.PeekValue(i).GetText(),
                 HighlightColour(style.values, style.activeAdd, lit));
        DrawRowBackground(target, style, x, y, pen);
    }
}
}  // namespace

void DrawRowBackground(const COverlayTarget& target, const COverlayStyle& style, int x, int y, int end)
{
    if (!style.enableBackground || !target.drawRect)
        return;
    // The displacements widen the rectangle on all four sides. A text from 50 to 120 with a
    // horizontal displacement of 4 gets a background from 46 to 124.
    target.drawRect(static_cast<int>(static_cast<float>(x) - style.backgroundDisplX),
                    static_cast<int>(static_cast<float>(y) - style.backgroundDisplY),
                    static_cast<int>(static_cast<float>(end) + style.backgroundDisplX),
                    static_cast<int>(static_cast<float>(y) + RowHeight(target, style) + style.backgroundDisplY),
                    style.backgroundColor);
}

D3DXCOLOR HighlightColour(const D3DXCOLOR& colour, const D3DXCOLOR& add, bool selected)
{
    if (!selected)
        return colour;
    // With 0.5 added, a channel of 0.8 stops at 1 and one of 0.2 becomes 0.7. Only the upper end
    // is limited.
    return D3DXCOLOR(std::min(1.0f, colour.r + add.r), std::min(1.0f, colour.g + add.g),
                     std::min(1.0f, colour.b + add.b), 1.0f);
}

int32_t DrawRow(const COverlayTarget& target, const COverlayStyle& style, int row, int depth, const std::string& name,
                const std::string& prefix, const D3DXCOLOR& colour, int cursorRow)
{
    const int x = RowX(style, depth);
    const int y = RowY(target, style, row, cursorRow);
    int pen = x;
    AddPiece(target, style, pen, y, prefix, colour);
    AddPiece(target, style, pen, y, name, colour);
    DrawRowBackground(target, style, x, y, pen);
    return pen - x;
}

int32_t DrawLeafDetails(const COverlayTarget& target, const COverlayStyle& style, const TuningControl::CLeaf& leaf,
                        const D3DXVECTOR2& position, const D3DXCOLOR& colour, bool detailsShown)
{
    const TuningControl::CLeafInfo& info = leaf.GetInfo();
    std::string text = "(";
    if (detailsShown)
    {
        text += NumberText(info.GetStep(), info);
        // With one limit set, the open side shows as ".."; with neither, the brackets are left
        // out.
        if (info.hasMin || info.hasMax)
        {
            text += " [";
            text += info.hasMin ? NumberText(info.min, info) : std::string("..");
            text += " - ";
            text += info.hasMax ? NumberText(info.max, info) : std::string("..");
            text += "]";
        }
    }
    else
    {
        text += "..";
    }
    text += ")";
    return target.text.AddText(text, position, colour, style.fontScale);
}

void DrawBranch(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CBranch& branch, int row,
                int depth, const std::string& name, int cursorRow, bool showDetails)
{
    // A hidden branch hides its whole subtree, whatever the state of the nodes below it.
    if (!branch.IsVisible())
        return;
    // Only the branch's own row depends on the window. The walk goes on regardless, because rows
    // further down may lie inside it.
    if (InWindow(style, row, cursorRow))
        DrawRow(target, style, row, depth, name, branch.IsExpanded() ? "- " : "+ ",
                HighlightColour(style.branches, style.activeAdd, branch.IsSelected()), cursorRow);
    if (!branch.IsExpanded())
        return;
    // Child branches come before leaves, and each child moves the counter by its GetRowCount,
    // drawn or not. If the first child takes 3 rows from row 1, the next starts on row 4. The
    // count must match the rows drawn here, and the cursor row must follow the same order, or the
    // highlight and the window drift apart.
    int r = row + 1;
    for (auto& child : branch.GetBranches())
    {
        DrawBranch(target, style, child.second, r, depth + 1, child.first, cursorRow, showDetails);
        r += child.second.GetRowCount();
    }
    for (auto& child : branch.GetLeaves())
    {
        DrawLeaf(target, style, child.second, r, depth + 1, child.first, cursorRow, showDetails);
        r += child.second.GetRowCount();
    }
}

void DrawLeaf(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CLeaf& leaf, int row,
              int depth, const std::string& name, int cursorRow, bool showDetails)
{
    // The check for values also protects the scalar path, which reads value 0 without asking.
    if (!leaf.IsVisible() || leaf.GetValueCount() == 0)
        return;
    if (leaf.IsArray())
        DrawArrayLeaf(target, style, leaf, row, depth, name, cursorRow, showDetails);
    else
        DrawScalarLeaf(target, style, leaf, row, depth, name, cursorRow, showDetails);
}

void DrawNode(const COverlayTarget& target, const COverlayStyle& style, TuningControl::CNode& node, int row,
              int depth, const std::string& name, int cursorRow, bool showDetails)
{
    // Whatever is not a branch is cast to a leaf, so a new node type would need its own case here.
    if (node.GetType() == TuningControl::CNode::TypeBranch)
        DrawBranch(target, style, static_cast<TuningControl::CBranch&>(node), row, depth, name, cursorRow,
                   showDetails);
    else
        DrawLeaf(target, style, static_cast<TuningControl::CLeaf&>(node), row, depth, name, cursorRow, showDetails);
}
}  // namespace TuningOverlay
