#pragma once

#include "Graphics/Overlays/TuningTreeDrawing.h"
#include "Utils/TuningControl/TuningControl.h"

#include <functional>
#include <string>
#include <vector>

namespace TuningOverlay
{
// The console's name filter: dotted words typed by the user; each word must
// occur, in order along a parameter's path, inside one upper-case name.
class CVisibleFilter
{
public:
    explicit CVisibleFilter(TuningControl::CBranch* root) : m_root(root) {}

    // Parses the text into words, shows what they match and rewrites the text
    // from the words; true when the whole text was words and dots.
    bool Apply();
    bool Clear();
    bool AddChar(char c);
    bool SetText(const std::string& text);
    // True without applying when the text is already empty.
    bool RemoveLastChar();
    void AddWord(const std::string& word) { m_words.push_back(word); }

    const std::string& GetText() const { return m_text; }
    const std::vector<std::string>& GetWords() const { return m_words; }

private:
    bool Parse();

    TuningControl::CBranch* m_root;
    std::vector<std::string> m_words;
    std::string m_text;
};

// The on-screen editor of the tuning parameters: keys move the cursor, open
// and close branches, type the name filter and edit values; every change
// reaches the tuning control's bindings. Drawing goes into the caller's text
// batch. Main thread only.
class CConsole
{
public:
    // Whether a key (VK_SHIFT, VK_CONTROL) is held down.
    using KeyStateFunction = std::function<bool(int virtualKey)>;

    explicit CConsole(TuningControl& control, KeyStateFunction isKeyDown = nullptr);

    // Filled rectangles on the render-state manager's device, as the program draws them.
    static OverlayRectFunction ScreenRectangles();

    // The style from the parameters under the prefix ("Tuning" in the program).
    static COverlayStyle ReadOverlayStyle(TuningControl& control, const std::string& prefix);

    void OnKeyDown(int key);
    void DrawHeader(const COverlayTarget& target, const COverlayStyle& style);
    void DrawOverlay(const COverlayTarget& target, const COverlayStyle& style);

    CVisibleFilter& GetFilter() { return m_filter; }

private:
    TuningControl::CLeaf* CursorLeaf() const;
    // The value under the cursor on a value row, else null.
    TuningControl::CValue* CursorValue() const;
    void Notify(TuningControl::CLeaf& leaf);
    void ReselectCursor();
    void OnFilterKey(int key);
    void OnShiftDelete();
    bool OnValueKey(int key);
    void OnPlainKey(int key);
    void ToggleParameter(const char* name, bool notify);

    TuningControl& m_control;
    KeyStateFunction m_isKeyDown;
    CVisibleFilter m_filter;
};
}  // namespace TuningOverlay
