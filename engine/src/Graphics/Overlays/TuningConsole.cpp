/*
 * Turns key presses into edits of the tuning tree and draws the tree with a header line above it.
 * OnKeyDown sorts each key by modifier: Control feeds the name filter, Shift handles deletion, and
 * plain keys go first to the value under the cursor and then to navigation. The filter keeps its
 * text and its parsed words in step by re-parsing after each edit. The cursor, the tree and the
 * parameters belong to the tuning control, so handlers change those, tell it about value changes
 * through Notify, and then have it settle the cursor on the new rows.
 */
#include "Graphics/Overlays/TuningConsole.h"

#include "Graphics/Text/Font.h"

#include <windows.h>

namespace TuningOverlay
{
namespace
{
bool IsWordChar(char c)
{
    // Plain ASCII ranges keep the test independent of the locale and reject every byte above 127.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool KeyHeld(int virtualKey)
{
    // GetKeyState sets the high bit of its 16-bit result while a key is down, which makes the
    // result negative. The low bit is the toggle state and must not count.
    return GetKeyState(virtualKey) < 0;
}

D3DXCOLOR ReadColour(TuningControl& control, const std::string& name)
{
    return D3DXCOLOR(*control.GetValuePtr(name + ".r"), *control.GetValuePtr(name + ".g"),
                     *control.GetValuePtr(name + ".b"), 1.0f);
}

// The character Control+key adds to the filter, or 0 for none.
char FilterCharOf(int key)
{
    // The virtual-key codes of the letter and digit keys equal the ASCII codes of 'A' to 'Z' and
    // '0' to '9', so the code itself is the character.
    if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))
        return static_cast<char>(key);
    if (key == VK_OEM_PERIOD)
        return '.';
    // The minus key gives an underscore because a '-' is no word character and would stop Parse.
    if (key == VK_OEM_MINUS)
        return '_';
    return 0;
}

constexpr const char* kEnableDraw = "Tuning.EnableDraw";
// ReadOverlayStyle reads this same parameter when its prefix is "Tuning", which is how the Z key
// reaches the drawing.
constexpr const char* kEnableBackground = "Tuning.EnableBackground";
}  // namespace

// ---------------------------------------------------------------- filter

bool CVisibleFilter::Parse()
{
    // Words are appended, so the caller must empty m_words first. "ab . cd" gives ab and cd;
    // "a..b" gives a and b, as empty places between dots are skipped. "ab cd" stops at the c,
    // since a dot must separate words: only ab is kept and the result is false.
    std::size_t pos = 0;
    const std::size_t size = m_text.size();
    auto skipBlanks = [&] {
        while (pos < size && IsBlank(m_text[pos]))
            ++pos;
    };
    for (;;)
    {
        skipBlanks();
        if (pos < size && IsWordChar(m_text[pos]))
        {
            const std::size_t start = pos;
            while (pos < size && IsWordChar(m_text[pos]))
                ++pos;
            AddWord(m_text.substr(start, pos - start));
            skipBlanks();
        }
        if (pos < size && m_text[pos] == '.')
        {
            ++pos;
            continue;
        }
        break;
    }
    return pos == size;
}

bool CVisibleFilter::Apply()
{
    m_words.clear();
    const bool matched = Parse();
    // The expansion left by the previous filter goes before the new words are applied, so the two
    // do not add up.
    m_root->ClearFilterExpanded();
    m_root->ApplyFilter(m_words);
    // The rewrite drops whatever Parse did not accept: "ab-" becomes "ab". A final dot is kept by
    // hand because it belongs to no word; without it, typing "AB", "." and "C" would end as "ABC"
    // instead of "AB.C". The check for empty text guards back(), which needs at least one
    // character.
    if (!m_text.empty())
    {
        const char last = m_text.back();
        std::string rewritten;
        for (std::size_t i = 0; i < m_words.size(); ++i)
            rewritten += (i ? "." : "") + m_words[i];
        if (last == '.')
            rewritten += '.';
        m_text = rewritten;
    }
    return matched;
}

bool CVisibleFilter::Clear()
{
    m_text.clear();
    return Apply();
}

bool CVisibleFilter::AddChar(char c)
{
    m_text += c;
    return Apply();
}

bool CVisibleFilter::SetText(const std::string& text)
{
    m_text = text;
    return Apply();
}

bool CVisibleFilter::RemoveLastChar()
{
    if (m_text.empty())
        return true;
    m_text.pop_back();
    return Apply();
}

// ---------------------------------------------------------------- style

OverlayRectFunction CConsole::ScreenRectangles()
{
    return [](int left, int top, int right, int bottom, const D3DXCOLOR& colour) {
        Font::DrawRect(nullptr, left, top, right, bottom, colour.r, colour.g, colour.b, colour.a);
    };
}

COverlayStyle CConsole::ReadOverlayStyle(TuningControl& control, const std::string& prefix)
{
    COverlayStyle style;
    const std::string colours = prefix + ".Colors.";
    style.activeAdd = ReadColour(control, colours + "ActiveAdd");
    style.branches = ReadColour(control, colours + "Branches");
    style.leaves = ReadColour(control, colours + "Leaves");
    style.values = ReadColour(control, colours + "Values");
    style.details = ReadColour(control, colours + "Details");
    style.backgroundColor = ReadColour(control, colours + "BackgroundColor");
    style.filter = ReadColour(control, colours + "Filter");
    style.path = ReadColour(control, colours + "Path");
    style.enableBackground = *control.GetValuePtr(prefix + ".EnableBackground") != 0.0f;
    style.backgroundDisplX = *control.GetValuePtr(prefix + ".BackgroundDispl.x");
    style.backgroundDisplY = *control.GetValuePtr(prefix + ".BackgroundDispl.y");
    // Parameters are floats, so whole-number settings are truncated: 20.9 gives a shift of 20.
    style.tabShift = static_cast<int32_t>(*control.GetValuePtr(prefix + ".TabShift"));
    style.fontScale = *control.GetValue(prefix + ".FontScale", 1.0f);
    style.posX = *control.GetValuePtr(prefix + ".Pos.x");
    style.posY = *control.GetValuePtr(prefix + ".Pos.y");
    style.showedParametersDispl = static_cast<int32_t>(*control.GetValuePtr(prefix + ".ShowedParametersDispl"));
    return style;
}

// ---------------------------------------------------------------- drawing

CConsole::CConsole(TuningControl& control, KeyStateFunction isKeyDown)
    : m_control(control), m_isKeyDown(isKeyDown ? std::move(isKeyDown) : KeyHeld), m_filter(&control.GetRoot())
{
}

// Places the line two row heights above the topmost row the window can show. With 10 rows shown
// each way, a row height of 16 and posY 300, the header is at -12 * 16 + 300 = 108, and the top
// row at 300 - 160 = 140.
void CConsole::DrawHeader(const COverlayTarget& target, const COverlayStyle& style)
{
    const float lineHeight = static_cast<float>(target.text.GetLineHeight());
    const int x = static_cast<int>(style.posX);
    const int y = static_cast<int>(
        static_cast<float>(-2 - style.showedParametersDispl) * lineHeight * style.fontScale + style.posY);
    const D3DXVECTOR2 at(static_cast<float>(x), static_cast<float>(y));
    int end = x + target.text.AddText(m_control.GetCursorPath(), at, style.path, style.fontScale);
    if (!m_filter.GetText().empty())
        end += target.text.AddText(" (" + m_filter.GetText() + ")",
                                   D3DXVECTOR2(static_cast<float>(end), static_cast<float>(y)), style.filter,
                                   style.fontScale);
    // Comes last because the right edge is known only once both texts have returned their widths.
    DrawRowBackground(target, style, x, y, end);
}

void CConsole::DrawOverlay(const COverlayTarget& target, const COverlayStyle& style)
{
    DrawHeader(target, style);
    // The root is row 0 and the cursor row is drawn at posY, so the highlighted row stays in place
    // on screen while the tree scrolls past it.
    DrawBranch(target, style, m_control.GetRoot(), 0, 0, " --------", m_control.GetCursorRow(),
               m_control.IsShowDetails());
}

// ---------------------------------------------------------------- keys

TuningControl::CLeaf* CConsole::CursorLeaf() const
{
    TuningControl::CNode* node = m_control.GetCursorNode();
    if (!node || node->GetType() != TuningControl::CNode::TypeLeaf)
        return nullptr;
    return static_cast<TuningControl::CLeaf*>(node);
}

TuningControl::CValue* CConsole::CursorValue() const
{
    TuningControl::CLeaf* leaf = CursorLeaf();
    const int index = m_control.GetCursorValueIndex();
    // The index is -1 on an array's own row, where there is no single value to edit.
    if (!leaf || index < 0 || static_cast<std::size_t>(index) >= leaf->GetValueCount())
        return nullptr;
    return &leaf->ValueAt(static_cast<std::size_t>(index));
}

// Needs a leaf with at least one value, because the number reported is the first one, even when
// another element of an array has changed.
void CConsole::Notify(TuningControl::CLeaf& leaf)
{
    leaf.Enable();
    // Copied: the change may move the cursor and rewrite its path.
    const std::string path = m_control.GetCursorPath();
    m_control.NotifyChange(path, leaf.PeekValue(0).GetFloat());
}

// Finds the cursor's place again by path instead of by row, since a changed filter gives the same
// node another row number. Call it after the filter has been applied.
void CConsole::ReselectCursor()
{
    const std::string path = m_control.GetCursorPath();
    m_control.SelectPath(TuningControl::SplitName(path), m_control.GetCursorValueIndex());
}

void CConsole::ToggleParameter(const char* name, bool notify)
{
    float* value = m_control.GetValuePtr(name);
    *value = *value == 0.0f ? 1.0f : 0.0f;
    if (notify)
        m_control.NotifyChange(name, *value);
}

void CConsole::OnFilterKey(int key)
{
    const char c = FilterCharOf(key);
    if (!c)
        return;
    m_filter.AddChar(c);
    m_control.MoveCursor(0);
}

void CConsole::OnShiftDelete()
{
    TuningControl::CLeaf* leaf = CursorLeaf();
    const int index = m_control.GetCursorValueIndex();
    if (leaf && leaf->IsArray() && index >= 0)
    {
        // The last element stays, which keeps a value in place for Notify to read.
        if (leaf->GetValueCount() >= 2)
            leaf->RemoveValue(index);
        Notify(*leaf);
        m_control.MoveCursor(0);
        return;
    }
    // Reached for branches, for scalar leaves and for an array's own row: the node as a whole is
    // disabled.
    if (TuningControl::CNode* node = m_control.GetCursorNode())
        node->Disable();
    m_control.MoveCursor(0);
}

// Keys that act on the value under the cursor; true when the key is one of them.
bool CConsole::OnValueKey(int key)
{
    TuningControl::CLeaf* leaf = CursorLeaf();
    TuningControl::CValue* value = CursorValue();
    const int index = m_control.GetCursorValueIndex();
    auto type = [&](char c) {
        leaf->Enable();
        value->AddChar(c);
    };
    const bool digit = key >= '0' && key <= '9';
    const bool isValueKey = digit || key == VK_RETURN || key == 'N' || key == 'S' || key == 'W' ||
                            key == VK_SUBTRACT || key == VK_OEM_MINUS || key == VK_OEM_PERIOD;
    if (!isValueKey)
        return false;
    // The key is still reported as handled, so a digit or W pressed on a branch does nothing
    // instead of falling through to the plain keys. Past this point both value and leaf are
    // non-null and the index is in range.
    if (!value)
        return true;
    if (digit)
        type(static_cast<char>(key));
    else if (key == VK_SUBTRACT || key == VK_OEM_MINUS)
        type('-');
    else if (key == VK_OEM_PERIOD)
        type('.');
    else if (key == VK_RETURN)
    {
        // Typed characters reach the value without a notification; only Return applies the text
        // and reports the result.
        leaf->Enable();
        value->ApplyText();
        Notify(*leaf);
    }
    else if (key == 'N')
    {
        leaf->SetShowConstant(index, !leaf->IsShowConstant(index));
        Notify(*leaf);
    }
    else
    {
        // Only S and W are left here: W moves the value one step up, S one step down.
        leaf->ChangeValue(index, key == 'W' ? 1 : -1);
        Notify(*leaf);
    }
    return true;
}

void CConsole::OnPlainKey(int key)
{
    if (OnValueKey(key))
        return;
    TuningControl::CNode* node = m_control.GetCursorNode();
    TuningControl::CLeaf* leaf = CursorLeaf();
    switch (key)
    {
    case VK_BACK:
        if (!m_filter.GetText().empty())
            m_filter.RemoveLastChar();
        ReselectCursor();
        break;
    case VK_TAB:
        // Branches and an array's own row can be folded. On an array element or a scalar the key
        // does nothing.
        if (node && (node->GetType() == TuningControl::CNode::TypeBranch ||
                     (leaf && leaf->IsArray() && m_control.GetCursorValueIndex() == -1)))
        {
            node->SetExpanded(!node->IsExpanded());
            m_control.MoveCursor(0);
        }
        break;
    case VK_DELETE:
        m_filter.Clear();
        ReselectCursor();
        break;
    case 'A': m_control.MoveCursor(1); break;
    case 'Q': m_control.MoveCursor(-1); break;
    case 'D':
        // This changes the step and not the value, so there is nothing to report through Notify.
        if (leaf)
            leaf->ChangeStep(-1);
        break;
    case 'E':
        if (leaf)
            leaf->ChangeStep(1);
        break;
    case 'I': m_control.SetShowDetails(!m_control.IsShowDetails()); break;
    case 'X': ToggleParameter(kEnableDraw, true); break;
    case 'Z': ToggleParameter(kEnableBackground, false); break;
    case VK_ADD:
        if (leaf && leaf->IsArray() && leaf->IsExpanded())
        {
            leaf->InsertValue(m_control.GetCursorValueIndex());
            // Notify takes the path from the cursor, so it runs before the cursor moves.
            Notify(*leaf);
            m_control.MoveCursor(1);
        }
        break;
    case VK_F5: m_control.SetAllExpanded(true); break;
    case VK_F6: m_control.SetAllExpanded(false); break;
    default: break;
    }
}

void CConsole::OnKeyDown(int key)
{
    // While drawing is switched off, X is the one key let through, since it is what switches
    // drawing on again.
    if (*m_control.GetValuePtr(kEnableDraw) == 0.0f && key != 'X')
        return;
    // Control is tested before Shift, so with both held the key goes to the filter. Shift alone
    // swallows everything except Delete.
    if (m_isKeyDown(VK_CONTROL))
    {
        OnFilterKey(key);
        return;
    }
    if (m_isKeyDown(VK_SHIFT))
    {
        if (key == VK_DELETE)
            OnShiftDelete();
        return;
    }
    OnPlainKey(key);
}
}  // namespace TuningOverlay
