#pragma once

#include "Effects/Scripting/LuaHost.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A text with Lua blocks between an open and a close delimiter. Parse splits it
// into plain pieces and blocks; Update runs the blocks and joins the plain
// pieces with what each block printed.
class CLuaMetaText
{
public:
    struct Block
    {
        std::string code;
        std::string output;
    };
    struct OrderEntry
    {
        bool isBlock;
        int32_t index;
    };

    // How often UpdateUntilResolved runs the blocks at most: a script that
    // keeps reading names nobody can resolve must not expand forever.
    static constexpr int kMaxRuns = 16;

    CLuaMetaText() = default;
    CLuaMetaText(const CLuaMetaText&) = default;
    CLuaMetaText& operator=(const CLuaMetaText&) = default;

    void SetDelimiters(const std::string& open, const std::string& close);
    void SetText(const char* text, size_t length);
    void Parse();
    // Runs every block once with the given static variables and returns the
    // names the scripts read that the map lacks (they read as 0 in this run).
    VariableNameSet Update(const StaticVariableMap& staticVariables);
    // Runs Update until a run reports no unknown names, handing each reported
    // name (in byte order) to resolve, which adds it to the map. Returns false
    // when the names were still unresolved after maxRuns runs.
    bool UpdateUntilResolved(StaticVariableMap& staticVariables,
                             const std::function<void(const std::string&)>& resolve, int maxRuns = kMaxRuns);
    void ClearExpanded();

    bool IsExpanded() const { return m_expanded != 0; }
    bool HasBlocks() const { return !m_blocks.empty(); }
    const std::string& GetExpandedText() const { return m_expandedText; }
    const std::string& GetSource() const { return m_source; }
    void SetLuaState(CLuaState* luaState) { m_luaState = luaState; }
    CLuaState* GetLuaState() const { return m_luaState; }
    const std::string& GetOpenDelimiter() const { return m_openDelimiter; }
    const std::string& GetCloseDelimiter() const { return m_closeDelimiter; }

    const std::vector<std::string>& GetPlainPieces() const { return m_plainPieces; }
    const std::vector<Block>& GetBlocks() const { return m_blocks; }
    const std::vector<OrderEntry>& GetOrder() const { return m_order; }

private:
    void AppendPlain(size_t begin, size_t end);
    void RunBlock(Block& block, int32_t index);
    void Join();

    uint32_t m_expanded = 0;
    CLuaState* m_luaState = nullptr;
    std::string m_openDelimiter = "<lua>";
    std::string m_closeDelimiter = "</lua>";
    std::string m_source;
    std::string m_expandedText;
    std::vector<std::string> m_plainPieces;
    std::vector<Block> m_blocks;
    std::vector<OrderEntry> m_order;
};
