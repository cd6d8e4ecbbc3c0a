/*
 * Implements the inner nodes of the parameter tree, mostly by recursion through child branches
 * first and child parameters second. That order also numbers the console rows, so GetRowCount,
 * GetRow and FindRow must keep to it together. A branch stores no disabled or visible state; it
 * works both out from the nodes below, with the root exempt. It counts as open through m_expanded,
 * which WriteExpansion saves, or through m_filterExpanded, which ApplyFilter sets here or further
 * down and which is not saved.
 */
#include "Utils/TuningControl/TuningBranch.h"

#include <algorithm>
#include <cstddef>

#include "Utils/TextSplit.h"

namespace
{
// Only the name goes through ToUpperCopy, so the word must arrive in upper case: "SPEED" is found
// in "CameraSpeed", "speed" is not.
bool Contains(const std::string& name, const std::string& word)
{
    return ToUpperCopy(name).find(word) != std::string::npos;
}

// The list must not be empty, since begin() + 1 would then pass the end. FindRow and ApplyFilter
// return early for an empty list before they get here.
std::vector<std::string> Tail(const std::vector<std::string>& names)
{
    return std::vector<std::string>(names.begin() + 1, names.end());
}
}

void TuningTypes::CBranch::SetExpanded(bool expanded)
{
    m_expanded = expanded;
    // Without this, closing a branch would have no effect while a filter flag is left in it or
    // below, because IsExpanded accepts either flag.
    ClearFilterExpanded();
}

bool TuningTypes::CBranch::IsExpanded() const
{
    // A flag anywhere below opens this branch too; otherwise a match deep in the tree would stay
    // hidden behind its closed ancestors.
    return m_expanded || m_filterExpanded || AnyFilterExpandedBelow();
}

bool TuningTypes::CBranch::AnyFilterExpandedBelow() const
{
    return std::any_of(m_branches.begin(), m_branches.end(), [](const auto& child) {
        return child.second.m_filterExpanded || child.second.AnyFilterExpandedBelow();
    });
}

void TuningTypes::CBranch::ClearFilterExpanded()
{
    m_filterExpanded = false;
    for (auto& child : m_branches)
        child.second.ClearFilterExpanded();
}

int TuningTypes::CBranch::GetRowCount() const
{
    if (!IsVisible())
        return 0;
    if (!IsExpanded())
        return 1;
    // Starts with the branch's own row. An open branch with one closed child branch and two
    // one-row parameters has 1 + 1 + 2 = 4 rows.
    int rows = 1;
    for (const auto& child : m_branches)
        rows += child.second.GetRowCount();
    for (const auto& child : m_leaves)
        rows += child.second.GetRowCount();
    return rows;
}

TuningTypes::CRowInfo TuningTypes::CBranch::GetRow(int row, const std::string& path)
{
    // Row 0 is the branch itself, and value index -1 says that no single value is meant.
    if (row == 0)
        return CRowInfo{this, -1, path};
    if (row < 0)
        return CRowInfo{};
    // Holds the row where the current child starts. If a child branch takes three rows, it covers
    // 1 to 3, and row 4 becomes row 0 of the next child. A hidden child has no rows and so is
    // passed over.
    int first = 1;
    for (auto& child : m_branches)
    {
        const int rows = child.second.GetRowCount();
        if (row < first + rows)
            return child.second.GetRow(row - first, ChildPath(path, child.first));
        first += rows;
    }
    for (auto& child : m_leaves)
    {
        const int rows = child.second.GetRowCount();
        if (row < first + rows)
            return child.second.GetRow(row - first, ChildPath(path, child.first));
        first += rows;
    }
    return CRowInfo{};
}

void TuningTypes::CBranch::WriteValues(std::FILE* file, const std::string& path) const
{
    for (const auto& child : m_branches)
        child.second.WriteValues(file, ChildPath(path, child.first));
    for (const auto& child : m_leaves)
        child.second.WriteValues(file, ChildPath(path, child.first));
}

void TuningTypes::CBranch::WriteExpansion(std::FILE* file, const std::string& path) const
{
    // The root has the empty path and gets no line. An open branch "Tuning.Pos" is written as
    // "%Tuning.Pos " on its own line.
    if (m_expanded && !path.empty())
        std::fprintf(file, "%%%s \n", path.c_str());
    for (const auto& child : m_branches)
        child.second.WriteExpansion(file, ChildPath(path, child.first));
    for (const auto& child : m_leaves)
        child.second.WriteExpansion(file, ChildPath(path, child.first));
}

bool TuningTypes::CBranch::IsDisabled() const
{
    if (m_root)
        return false;
    // A branch without children counts as disabled, since all_of is true for an empty range.
    return std::all_of(m_branches.begin(), m_branches.end(), [](const auto& c) { return c.second.IsDisabled(); }) &&
           std::all_of(m_leaves.begin(), m_leaves.end(), [](const auto& c) { return c.second.IsDisabled(); });
}

bool TuningTypes::CBranch::IsVisible() const
{
    if (m_root)
        return true;
    // A branch without children is hidden, since any_of is false for an empty range.
    return std::any_of(m_branches.begin(), m_branches.end(), [](const auto& c) { return c.second.IsVisible(); }) ||
           std::any_of(m_leaves.begin(), m_leaves.end(), [](const auto& c) { return c.second.IsVisible(); });
}

void TuningTypes::CBranch::Disable()
{
    for (auto& child : m_branches)
        child.second.Disable();
    for (auto& child : m_leaves)
        child.second.Disable();
}

void TuningTypes::CBranch::SetVisible(bool visible)
{
    for (auto& child : m_branches)
        child.second.SetVisible(visible);
    for (auto& child : m_leaves)
        child.second.SetVisible(visible);
}

TuningTypes::CBranch* TuningTypes::CBranch::FindBranch(const std::string& name)
{
    for (auto& child : m_branches)
    {
        if (child.first == name)
            return &child.second;
    }
    return nullptr;
}

TuningTypes::CBranch* TuningTypes::CBranch::FindBranch(const std::vector<std::string>& path)
{
    CBranch* branch = this;
    for (const std::string& name : path)
    {
        branch = branch->FindBranch(name);
        if (!branch)
            return nullptr;
    }
    return branch;
}

TuningTypes::CLeaf* TuningTypes::CBranch::FindLeaf(const std::string& name)
{
    for (auto& child : m_leaves)
    {
        if (child.first == name)
            return &child.second;
    }
    return nullptr;
}

TuningTypes::CLeaf* TuningTypes::CBranch::FindLeaf(const std::vector<std::string>& path)
{
    if (path.empty())
        return nullptr;
    CBranch* branch = this;
    // Walks all names but the last and stops at the first missing branch. "Tuning.Pos.x" goes
    // through Tuning and Pos, then looks for x among the parameters of Pos.
    for (std::size_t i = 0; branch && i + 1 < path.size(); ++i)
        branch = branch->FindBranch(path[i]);
    return branch ? branch->FindLeaf(path.back()) : nullptr;
}

TuningTypes::CBranch& TuningTypes::CBranch::AddBranch(const std::string& name)
{
    // Builds the branch in place within the list, without copying one. No check for a duplicate
    // name is made here; AddLeaf searches first.
    m_branches.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
    return m_branches.back().second;
}

void TuningTypes::CBranch::AddLeaf(const std::vector<std::string>& path, const CLeafInfo& info,
                                   const std::vector<float>& values)
{
    if (path.empty())
        return;
    CBranch* branch = this;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
    {
        CBranch* next = branch->FindBranch(path[i]);
        branch = next ? next : &branch->AddBranch(path[i]);
    }
    // An existing parameter is assigned again in place, so it keeps its position in the list and
    // its address.
    CLeaf* leaf = branch->FindLeaf(path.back());
    if (!leaf)
    {
        branch->m_leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(path.back()),
                                      std::forward_as_tuple());
        leaf = &branch->m_leaves.back().second;
    }
    leaf->Assign(info, values);
}

bool TuningTypes::CBranch::IsModified() const
{
    return std::any_of(m_branches.begin(), m_branches.end(), [](const auto& c) { return c.second.IsModified(); }) ||
           std::any_of(m_leaves.begin(), m_leaves.end(), [](const auto& c) { return c.second.IsModified(); });
}

int TuningTypes::CBranch::FindRow(const std::vector<std::string>& path, int valueIndex) const
{
    // The path ends at this branch, which is offset 0; the calling parent has already added the
    // steps to it. With a closed branch A before an open branch B, B.x is 1 + 1 + 1 = row 3, after
    // the root at 0, A at 1 and B at 2.
    if (path.empty())
        return 0;
    const std::string& name = path.front();
    int sum = 0;
    for (const auto& child : m_branches)
    {
        if (child.first == name)
        {
            // Outer levels add their rows to this marker, so from deeper down the result is still
            // far below zero but no longer equal to kHiddenRow.
            if (!child.second.IsVisible())
                return kHiddenRow;
            return 1 + sum + child.second.FindRow(Tail(path), valueIndex);
        }
        sum += child.second.GetRowCount();
    }
    if (path.size() > 1)
        return kHiddenRow;
    for (const auto& child : m_leaves)
    {
        if (child.first == name)
        {
            if (!child.second.IsVisible())
                return kHiddenRow;
            // The elements of an array follow its own row: index 0 gives sum + 2, and index -1
            // gives sum + 1, the array's row itself.
            return child.second.IsArray() ? sum + 2 + valueIndex : sum + 1;
        }
        sum += child.second.GetRowCount();
    }
    // An unknown last name falls back to the row of the branch it was looked for in.
    return 0;
}

void TuningTypes::CBranch::ApplyFilter(const std::vector<std::string>& words)
{
    // No words left means that a branch above matched the last one, so everything below it is
    // shown.
    if (words.empty())
    {
        SetVisible(true);
        return;
    }
    for (auto& child : m_branches)
    {
        // A matching branch uses up one word, so the words must match along the path in order.
        // "TUNING" and "X" show x under Tuning: the branch takes the first word, and the parameter
        // is tested with the second.
        if (Contains(child.first, words.front()))
        {
            child.second.ApplyFilter(Tail(words));
            // Opens this branch so that the matching child can be seen. Flags are only set here;
            // those of an earlier filter last until ClearFilterExpanded or SetExpanded.
            if (words.size() == 1)
                m_filterExpanded = true;
        }
        else
        {
            child.second.ApplyFilter(words);
        }
    }
    for (auto& child : m_leaves)
    {
        // A parameter is the end of a path, so it can match only the last remaining word.
        const bool visible = words.size() == 1 && Contains(child.first, words.front());
        child.second.SetVisible(visible);
        if (visible)
            m_filterExpanded = true;
    }
}

void TuningTypes::CBranch::SetExpandedAll(bool on)
{
    // The root keeps its state, so closing everything still lists the first level when the root is
    // open.
    if (!m_root)
        m_expanded = on;
    for (auto& child : m_branches)
        child.second.SetExpandedAll(on);
    for (auto& child : m_leaves)
        child.second.SetExpanded(on);
}

void TuningTypes::CBranch::ExpandPath(const std::vector<std::string>& path)
{
    CBranch* branch = this;
    for (const std::string& name : path)
    {
        branch = branch->FindBranch(name);
        if (!branch)
            return;
        // SetExpanded also drops filter flags from here down. If a later name is missing, the
        // branches opened so far stay open.
        branch->SetExpanded(true);
    }
}

void TuningTypes::CBranch::ClearSelection()
{
    m_selected = false;
    for (auto& child : m_branches)
        child.second.ClearSelection();
    for (auto& child : m_leaves)
        child.second.SetSelected(false);
}
