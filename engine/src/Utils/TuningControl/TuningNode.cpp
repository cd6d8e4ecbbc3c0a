/*
 * Joins names with dots, so "a" and "b" give "a.b".
 */
#include "Utils/TuningControl/TuningNode.h"

std::string TuningTypes::CNode::ChildPath(const std::string& parentPath, const std::string& name)
{
    return parentPath.empty() ? name : parentPath + "." + name;
}
