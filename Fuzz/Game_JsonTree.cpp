// The JSON node tree's readers on untrusted bytes: the tagged binary form and the lenient text
// form (first byte picks). Whatever loads must save to bytes that load and save to themselves:
// a refusal after a successful read is a round-trip loss and stops the run, not bad input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Game/Persistence/JsonTree.h"

namespace
{
void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "JSON tree round trip lost data: %s\n", what);
        abort();
    }
}

void RoundTrip(const Game::JsonTreeNode::Ptr& tree)
{
    if (!tree)
        return;
    try
    {
        const std::vector<uint8_t> saved = tree->Save();
        const Game::JsonTreeNode::Ptr back = Game::JsonTreeNode::Load(saved);
        Check(back != nullptr, "the saved form loads as nothing");
        Check(back->Save() == saved, "the saved form saves differently once loaded");
        Check(Game::JsonTreeNode::LoadFromBase64(tree->SaveToBase64())->Save() == saved, "the Base64 form differs");
        const std::string text = tree->ToText();
        (void)tree->ToText("  ");
        Check(back->ToText() == text, "the loaded tree prints differently");
    }
    catch (const Game::JsonTreeError& e)
    {
        Check(false, e.what());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool text = data[0] & 1;
    Game::JsonTreeNode::Ptr tree;
    try
    {
        if (text)
            tree = Game::JsonTreeNode::Parse(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        else
            tree = Game::JsonTreeNode::Load(std::vector<uint8_t>(data + 1, data + size));
    }
    catch (const Game::JsonTreeError&)
    {
        return 0; // refused input
    }
    RoundTrip(tree);
    return 0;
}
