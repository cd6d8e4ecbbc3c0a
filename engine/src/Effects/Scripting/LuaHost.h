#pragma once

// The one Lua interpreter that expands the script blocks of meta effects, and
// the per-run state its host functions (Variable, print, require, PrintToLog)
// read and write. Everything here runs on the main thread; runs never overlap.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct lua_State;

namespace Storage
{
class IStorage;
}

// Static variables of the material being expanded: name to value; a null
// pointer is a name that is known but has no value yet.
using StaticVariableMap = std::map<std::string, int32_t*>;
using VariableNameSet = std::set<std::string>;

// Host functions have the signature Lua calls. They never let a C++ exception
// or a live C++ object reach a Lua error: the body runs first, and the error is
// raised only after it has returned.
using LuaHostFunction = int (*)(lua_State*);

class CLuaState
{
public:
    CLuaState();
    ~CLuaState();
    CLuaState(const CLuaState&) = delete;
    CLuaState& operator=(const CLuaState&) = delete;

    // Creates the state with the libraries scripts may use; no caller needs it
    // beside the constructor and Reset.
    void OpenLibraries();
    void SetVariableTableName(const std::string& name);
    const std::string& GetVariableTableName() const { return m_variableTableName; }
    void CreateVariableTable();
    void Register(LuaHostFunction function, const std::string& name);
    void RegisterAll();
    // A fresh state with the same libraries, variable table and functions.
    void Reset();
    lua_State* GetState() const { return m_state; }

private:
    struct RegisteredFunction
    {
        LuaHostFunction function;
        std::string name;
    };

    void Close();

    lua_State* m_state = nullptr;
    std::vector<RegisteredFunction> m_functions;
    std::string m_variableTableName;
};

// The host functions the effect manager registers as globals.
int LuaPrintToLog(lua_State* state);
int LuaRequire(lua_State* state);
int LuaPrint(lua_State* state);
// The index function behind the variable table.
int LuaVariableIndex(lua_State* state);

// Process-wide state of the host.
void SetLuaMainStorage(Storage::IStorage* storage);
Storage::IStorage* GetLuaMainStorage();
// Appends a search pattern of require; a pattern already present is not added
// again (it could only repeat paths already tried in the run).
void AddRequirePattern(const std::string& pattern);
const std::vector<std::string>& GetRequirePatterns();
void ClearRequiredFiles();
const VariableNameSet& GetRequiredFiles();
void SetStaticVariableMap(const StaticVariableMap* map);
const VariableNameSet& GetUnresolvedVariableNames();
void ClearUnresolvedVariableNames();
// What print appended during the current block.
const std::string& GetLuaBlockOutput();
void ClearLuaBlockOutput();
int32_t GetLuaBlockIndex();
void SetLuaBlockIndex(int32_t index);
// The effect file being expanded, named by PrintToLog.
void SetLuaEffectFilePath(const std::string& path);
const std::string& GetLuaEffectFilePath();

// Instructions one block may run (libraries it requires included) before it
// fails with "script ran too long".
constexpr int64_t kDefaultLuaInstructionBudget = 100000000;
void SetLuaInstructionBudget(int64_t instructions);
int64_t GetLuaInstructionBudget();
// Gives the next block the whole budget.
void RestartLuaInstructionBudget();

std::string ExpandRequirePattern(const std::string& pattern, const std::string& name);
std::string ConvertToCRLF(const std::string& text);
