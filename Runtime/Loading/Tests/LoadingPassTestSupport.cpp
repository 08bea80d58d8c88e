/*
 * Flattens a type tree into text that tests can compare as one string; a node at level 2 starts
 * with two spaces.
 */
#include "Runtime/Loading/Tests/LoadingPassTestSupport.h"

std::string TypeTreeText(const TypeTree& tree)
{
    std::string text;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeNode& n = tree.GetNode((int32_t)i);
        text += std::string(n.m_Level, ' ') + tree.GetString(n.m_TypeStrOffset) + " " + tree.GetString(n.m_NameStrOffset) +
                " " + std::to_string(n.m_ByteSize) + " v" + std::to_string(n.m_Version) + "\n";
    }
    return text;
}
