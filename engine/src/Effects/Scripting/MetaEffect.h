#pragma once

#include "Effects/Scripting/LuaHost.h"

#include <cstddef>
#include <string>

class Effect;

// Expands (when not yet expanded) and builds a meta effect whose scripts need
// no static variables; a null or plain effect is left alone. A null table
// reads as an empty one.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const StaticVariableMap* staticVariables);

// A block "<name>...</name>" written on one line.
struct MetaBlockMatch
{
    size_t begin = std::string::npos;  // position of the opening tag
    size_t end = std::string::npos;    // one past the closing tag
    bool Found() const { return begin != std::string::npos; }
};

// Finds the first block at or after `from` whose text between the tags holds
// no line feed or carriage return (the nearest closing tag ends it); the
// result of a leftmost, non-greedy "(<name>)(.*?)(</name>)" search.
MetaBlockMatch FindOneLineBlock(const std::string& text, const std::string& name, size_t from = 0);
