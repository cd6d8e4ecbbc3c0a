/*
 * Splits a source text into plain pieces and Lua blocks, runs the blocks in one shared interpreter
 * and joins the results in source order. SetDelimiters and SetText only store their input and mark
 * the text as not expanded, so Parse must follow them before Update. Update works on the parsed
 * pieces and can be repeated with other variables without parsing again. What a script prints
 * reaches its block through the host's process-wide output buffer.
 */
#include "Effects/Scripting/LuaMetaText.h"

#include "Utils/Log.h"

#include <lua.hpp>

void CLuaMetaText::SetDelimiters(const std::string& open, const std::string& close)
{
    m_openDelimiter = open;
    m_closeDelimiter = close;
    m_expanded = 0;
}

void CLuaMetaText::SetText(const char* text, size_t length)
{
    if (text && length > 0)
        m_source.assign(text, length);
    else
        m_source.clear();
    m_expanded = 0;
}

void CLuaMetaText::AppendPlain(size_t begin, size_t end)
{
    if (end <= begin)
        return;
    // The index is taken before the push, so it is the position the new piece is about to get.
    m_order.push_back({false, static_cast<int32_t>(m_plainPieces.size())});
    m_plainPieces.push_back(m_source.substr(begin, end - begin));
}

// A plain scan rather than a regular expression: library regex engines recurse
// per character of a lazy match and overflow the stack on long blocks. Each
// block is the open delimiter, the shortest text after it, and the nearest
// close delimiter, searched from the end of the previous block.
void CLuaMetaText::Parse()
{
    m_plainPieces.clear();
    m_blocks.clear();
    m_order.clear();

    size_t position = 0;
    // With both delimiters empty each match would have length zero and position would never
    // advance. One non-empty delimiter is enough to move it on.
    const bool emptyMatchesOnly = m_openDelimiter.empty() && m_closeDelimiter.empty();
    while (!emptyMatchesOnly && position <= m_source.size())
    {
        const size_t open = m_source.find(m_openDelimiter, position);
        if (open == std::string::npos)
            break;
        const size_t codeBegin = open + m_openDelimiter.size();
        const size_t close = m_source.find(m_closeDelimiter, codeBegin);
        if (close == std::string::npos)
            break;
        // For "a<lua>x</lua>b", open is 1, codeBegin 6, close 7 and the next position 13: plain
        // "a", block "x", plain "b". An opening delimiter without a closing one leaves the loop
        // above and stays in the plain tail.
        AppendPlain(position, open);
        m_order.push_back({true, static_cast<int32_t>(m_blocks.size())});
        m_blocks.push_back({m_source.substr(codeBegin, close - codeBegin), std::string()});
        position = close + m_closeDelimiter.size();
    }
    AppendPlain(position, m_source.size());
}

void CLuaMetaText::RunBlock(Block& block, int32_t index)
{
    ClearLuaBlockOutput();
    SetLuaBlockIndex(index);
    lua_State* state = m_luaState ? m_luaState->GetState() : nullptr;
    if (state)
    {
        const int top = lua_gettop(state);
        // The budget counts per block, so a long block does not use up the instructions of the
        // next.
        RestartLuaInstructionBudget();
        // Named by its own code, as a chunk loaded from a string is.
        int status = luaL_loadbuffer(state, block.code.data(), block.code.size(), block.code.c_str());
        if (status == 0)
            status = lua_pcall(state, 0, LUA_MULTRET, 0);
        if (status != 0)
        {
            // The message belongs to the Lua stack, so it is logged before lua_settop drops it
            // together with any values the chunk returned.
            const char* message = lua_tostring(state, -1);
            LogPrintf(GetMainLog(), "Error CLuaMetaText::Update in block:\n");
            LogPrintf(GetMainLog(), "%s", block.code.c_str());
            LogPrintf(GetMainLog(), "\n");
            LogPrintf(GetMainLog(), "Error message: %s\n", message ? message : "(error value is not a text)");
        }
        lua_settop(state, top);
    }
    // Also reached after an error: what the block printed before failing is kept, and the
    // remaining blocks still run.
    block.output = ConvertToCRLF(GetLuaBlockOutput());
}

void CLuaMetaText::Join()
{
    m_expandedText.clear();
    for (const OrderEntry& entry : m_order)
    {
        if (entry.isBlock)
            m_expandedText += m_blocks[entry.index].output;
        else
            m_expandedText += m_plainPieces[entry.index];
    }
    m_expanded = 1;
}

VariableNameSet CLuaMetaText::Update(const StaticVariableMap& staticVariables)
{
    // Globals left by an earlier run must not influence this one; the blocks within one run do
    // share them.
    if (HasBlocks() && m_luaState)
        m_luaState->Reset();
    ClearRequiredFiles();
    SetStaticVariableMap(&staticVariables);
    ClearUnresolvedVariableNames();
    for (size_t i = 0; i < m_blocks.size(); ++i)
        RunBlock(m_blocks[i], static_cast<int32_t>(i));
    Join();
    return GetUnresolvedVariableNames();
}

bool CLuaMetaText::UpdateUntilResolved(StaticVariableMap& staticVariables,
                                       const std::function<void(const std::string&)>& resolve, int maxRuns)
{
    for (int run = 0; run < maxRuns; ++run)
    {
        // A resolved value can open a new branch: run 1 reads A as 0, run 2 knows A and reads B,
        // run 3 reports nothing and returns true.
        const VariableNameSet unresolved = Update(staticVariables);
        if (unresolved.empty())
            return true;
        for (const std::string& name : unresolved)
            resolve(name);
    }
    LogPrintf(GetMainLog(), "Error: Lua blocks still read unknown variables after %i runs\n", maxRuns);
    return false;
}

void CLuaMetaText::ClearExpanded()
{
    m_expandedText.clear();
    m_expanded = 0;
}
