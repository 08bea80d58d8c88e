// The JSON node tree's readers on untrusted bytes: the tagged binary form and the lenient text
// form (first byte picks). Whatever loads must save to bytes that load and save to themselves.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Game/Persistence/JsonTree.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        abort();
}

void RoundTrip(const Game::JsonTreeNode::Ptr& tree)
{
    if (!tree)
        return;
    const std::vector<uint8_t> saved = tree->Save();
    const Game::JsonTreeNode::Ptr back = Game::JsonTreeNode::Load(saved);
    Check(back != nullptr);
    Check(back->Save() == saved);
    Check(Game::JsonTreeNode::LoadFromBase64(tree->SaveToBase64())->Save() == saved);
    (void)tree->ToText();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool text = data[0] & 1;
    try
    {
        if (text)
            RoundTrip(Game::JsonTreeNode::Parse(std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
        else
            RoundTrip(Game::JsonTreeNode::Load(std::vector<uint8_t>(data + 1, data + size)));
    }
    catch (const Game::JsonTreeError&)
    {
    }
    return 0;
}
