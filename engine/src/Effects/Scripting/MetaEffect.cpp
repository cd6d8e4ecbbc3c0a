/*
 * Handles effects whose text holds Lua blocks. Loading parses the text and reads the name and
 * condition straight from the unexpanded source, so both are known before any script runs. Later
 * the scripts are expanded and the resulting text goes through the ordinary effect loader, which
 * fills in the techniques. The expanded and built flags are separate, so repeated calls redo just
 * the step that is outstanding.
 */
#include "Effects/Scripting/MetaEffect.h"

#include "Effects/Effect.h"
#include "Effects/Loading/EffectLoader.h"
#include "Utils/Log.h"

namespace
{
bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}
}  // namespace

MetaBlockMatch FindOneLineBlock(const std::string& text, const std::string& name, size_t from)
{
    // A scanner instead of a regular expression: the library's matcher
    // recurses per character and overflows the stack on long effect files.
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    // The search resumes one character after the failed opening tag, not after its closing tag,
    // because a nested start may still fit. In "<Name>\n<Name>x</Name>" the start at 0 fails on
    // the line feed and the one at 7 gives {7, 21}.
    for (size_t begin = text.find(open, from); begin != std::string::npos; begin = text.find(open, begin + 1))
    {
        const size_t content = begin + open.size();
        const size_t end = text.find(close, content);
        if (end == std::string::npos)
            return {};  // no closing tag further on: no later start can match either
        bool oneLine = true;
        for (size_t i = content; i < end && oneLine; ++i)
            oneLine = !IsLineBreak(text[i]);
        if (oneLine)
            return {begin, end + close.size()};
    }
    return {};
}

bool Effect::LoadMetaText(const char* text, size_t length)
{
    m_metaText.SetText(text, text ? length : 0);
    m_metaText.Parse();
    // A text without blocks is not a meta effect: name, techniques and conditions stay as they
    // were.
    if (!m_metaText.HasBlocks())
        return false;
    m_name.clear();
    m_techniques.clear();
    m_conditions.clear();
    m_metaEffect = true;
    ReadMetaBlock("Name");
    ReadMetaBlock("Condition");
    return true;
}

void Effect::ReadMetaBlock(const std::string& blockName)
{
    const std::string& source = m_metaText.GetSource();
    const MetaBlockMatch first = FindOneLineBlock(source, blockName);
    if (!first.Found())
        return;

    // The loader gets the block with its tags, since first.end lies past the closing one.
    const std::string block = source.substr(first.begin, first.end - first.begin);
    EffectLoader loader;
    if (blockName == "Name")
        loader.LoadName(block, this);
    else if (blockName == "Condition")
        loader.LoadCondition(block, this);
    else
        LogPrintf(GetMainLog(), "Error: unknown block name '%s' in meta effect \n", blockName.c_str());

    // The first condition stands and a second is reported. Further Name blocks are normal, because
    // techniques carry names too.
    if (blockName == "Condition" && FindOneLineBlock(source, blockName, first.end).Found())
        LogPrintf(GetMainLog(), "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::BuildFromMetaText()
{
    // The expanded text is loaded as a whole, so the condition read early and the techniques of a
    // previous build are dropped first.
    m_conditions.clear();
    m_techniques.clear();
    const std::string& text = m_metaText.GetExpandedText();
    EffectLoader loader;
    loader.Load(text.data(), text.size(), this);
    loader.LogMessages("Messages on load meta effect " + m_name + ":\n");
    // Set whatever the loader reported, so a faulty text is not loaded again on each call.
    m_built = true;
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const StaticVariableMap* staticVariables)
{
    if (!effect || !effect->IsMetaEffect())
        return;
    CLuaMetaText& metaText = effect->GetMetaText();
    if (!metaText.IsExpanded())
    {
        // A new expansion makes the earlier build stale; clearing the flag forces the build below.
        effect->ClearBuilt();
        static const StaticVariableMap kNoVariables;
        // A single run: names missing from the table read as 0 and are logged, and the effect is
        // built all the same.
        const VariableNameSet missing = metaText.Update(staticVariables ? *staticVariables : kNoVariables);
        if (!missing.empty())
            LogPrintf(GetMainLog(), "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsBuilt())
        effect->BuildFromMetaText();
}
