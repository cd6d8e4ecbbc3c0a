#pragma once

#include "Utils/TuningControl/TuningLeaf.h"
#include "Utils/TuningControl/TuningNode.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

// An inner node of the tuning tree. Children are held by value in two lists,
// branches and parameters, in the order they were added; a branch and a
// parameter of one parent may share a name. The lists never move a node, so
// references and pointers to nodes stay valid while nodes are added.
class TuningTypes::CBranch : public CNode
{
public:
    using BranchList = std::list<std::pair<std::string, CBranch>>;
    using LeafList = std::list<std::pair<std::string, CLeaf>>;

    CBranch() = default;

    int GetType() const override { return TypeBranch; }
    // Also clears what the name filter opened, here and below.
    void SetExpanded(bool expanded) override;
    bool IsExpanded() const override;
    int GetRowCount() const override;
    CRowInfo GetRow(int row, const std::string& path) override;
    void WriteValues(std::FILE* file, const std::string& path) const override;
    void WriteExpansion(std::FILE* file, const std::string& path) const override;
    bool IsDisabled() const override;
    bool IsVisible() const override;
    void Disable() override;
    void SetVisible(bool visible) override;

    CBranch* FindBranch(const std::string& name);
    // Follows the names through child branches; this branch for no names.
    CBranch* FindBranch(const std::vector<std::string>& path);
    CLeaf* FindLeaf(const std::string& name);
    // All names but the last lead through branches, the last names the parameter.
    CLeaf* FindLeaf(const std::vector<std::string>& path);
    // Creates the missing branches and the parameter, or re-assigns it.
    void AddLeaf(const std::vector<std::string>& path, const CLeafInfo& info, const std::vector<float>& values);

    bool IsModified() const;
    BranchList& GetBranches() { return m_branches; }
    LeafList& GetLeaves() { return m_leaves; }
    const BranchList& GetBranches() const { return m_branches; }
    const LeafList& GetLeaves() const { return m_leaves; }
    void MarkRoot() { m_root = true; }
    bool IsRoot() const { return m_root; }

    // The console's view of the tree.
    int FindRow(const std::vector<std::string>& path, int valueIndex) const;
    void ApplyFilter(const std::vector<std::string>& words);
    void SetExpandedAll(bool on);
    void ExpandPath(const std::vector<std::string>& path);
    void ClearSelection();
    bool IsFilterExpanded() const { return m_filterExpanded; }
    // Clears what the name filter opened, here and in every branch below.
    void ClearFilterExpanded();

    // The row marker of a node that the list does not show.
    static constexpr int kHiddenRow = static_cast<int>(0x80000000u);

private:
    bool AnyFilterExpandedBelow() const;
    CBranch& AddBranch(const std::string& name);

    BranchList m_branches;
    LeafList m_leaves;
    bool m_root = false;
    bool m_filterExpanded = false;
};
