#pragma once

#include "Utils/TuningControl/TuningTypes.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Where a row of the tuning tree's list leads: the node (null past the end),
// the value of an open array (-1 for the array's own row) and the node's path.
struct TuningTypes::CRowInfo
{
    CNode* node = nullptr;
    int32_t valueIndex = 0;
    std::string path;
};

// A node of the tuning tree: a branch or a parameter. Nodes live inside their
// parent's lists and never move once added.
class TuningTypes::CNode
{
public:
    enum NodeType
    {
        TypeBranch = 0,
        TypeLeaf = 1,
    };

    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    virtual ~CNode() = default;

    virtual int GetType() const = 0;
    virtual void SetExpanded(bool expanded) { m_expanded = expanded; }
    virtual bool IsExpanded() const { return m_expanded; }
    // Rows the node takes in the console's list, itself included.
    virtual int GetRowCount() const = 0;
    virtual CRowInfo GetRow(int row, const std::string& path) = 0;
    virtual void WriteValues(std::FILE* file, const std::string& path) const = 0;
    virtual void WriteExpansion(std::FILE* file, const std::string& path) const = 0;
    virtual bool IsDisabled() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void Disable() = 0;
    virtual void SetVisible(bool visible) = 0;

    void SetSelected(bool selected) { m_selected = selected; }
    bool IsSelected() const { return m_selected; }
    // The node's own expanded flag, without what the name filter opened.
    bool GetExpandedFlag() const { return m_expanded; }

    // A child's path: its name alone below the root, else parent + "." + name.
    static std::string ChildPath(const std::string& parentPath, const std::string& name);

protected:
    bool m_expanded = false;
    bool m_selected = false;
};
