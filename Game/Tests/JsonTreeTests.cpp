// The JSON node tree: its lenient parser, placeholders that attach on first use, printing and
// the tagged binary form.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Game/Persistence/JsonTree.h"

using namespace Game;
using Node = JsonTreeNode::Ptr;

TEST(JsonTree, ParsesTheLenientFormAndPrintsEveryValueQuoted)
{
    Node root = JsonTreeNode::Parse("{\"a\": \"\", \"b\": \"x\", \"n\": 1, \"list\": [1, \"two\", {\"k\": true}],\n \"s\": \"q\\\"\\u00e9\\ud83d\\ude95 z\"}");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->AsObject(), nullptr);
    EXPECT_EQ(root->Count(), 4u); // the empty quoted value adds nothing
    EXPECT_TRUE(IsNone(root->Get("a")));
    EXPECT_EQ(root->Get("b")->Value(), "x");
    EXPECT_EQ(root->Get("n")->AsInt(), 1);
    EXPECT_TRUE(root->Get("list")->Get(2)->Get("k")->AsBool());
    EXPECT_EQ(root->Get("s")->Value(), "q\"\xC3\xA9\xF0\x9F\x9A\x95 z");
    EXPECT_EQ(root->ToText(), R"({"b":"x","n":"1","list":["1","two",{"k":"true"}],"s":"q\")" "\xC3\xA9\xF0\x9F\x9A\x95 z\"}");
    // the indented form parses back to the same tree
    EXPECT_EQ(JsonTreeNode::Parse(root->ToText(""))->ToText(), root->ToText());

    struct Case
    {
        const char* text;
        bool throws;
    };
    const Case cases[] = {
        {"[1, 2]]", true},           // too many closing brackets
        {"{\"a\": \"open}", true},   // unbalanced quotation marks
        {"{\"a\": \"\\u12\"}", true}, // short escape
        {"{\"a\": \"\\uZZZZ\"}", true},
        {"just words", false},
    };
    for (const Case& c : cases)
    {
        if (c.throws)
            EXPECT_THROW(JsonTreeNode::Parse(c.text), JsonTreeError) << c.text;
        else
            EXPECT_EQ(JsonTreeNode::Parse(c.text), nullptr) << c.text;
    }
}

TEST(JsonTree, PlaceholdersAttachOnFirstWrite)
{
    Node root = JsonTreeNode::MakeObject();
    Node missing = root->Get("missing");
    EXPECT_TRUE(IsNone(missing));
    EXPECT_EQ(root->Count(), 0u);
    EXPECT_EQ(missing->AsInt(), 0); // a typed read attaches a zero
    EXPECT_EQ(root->Get("missing")->Value(), "0");

    root->Get("car")->Get("seats")->SetInt(4); // two levels made at once
    EXPECT_EQ(root->Get("car")->Get("seats")->AsInt(), 4);
    root->Get("fares")->Add(JsonTreeNode::MakeValue("12"));
    root->Get("fares")->Set(5, JsonTreeNode::MakeValue("13")); // out of range appends
    EXPECT_EQ(root->ToText(), R"({"missing":"0","car":{"seats":"4"},"fares":["12","13"]})");

    root->Add("", JsonTreeNode::MakeValue("anonymous")); // a generated key
    EXPECT_EQ(root->Count(), 4u);
    EXPECT_EQ(root->Get(3)->Value(), "anonymous");
    Node fares = root->Get("fares");
    EXPECT_EQ(root->Remove(fares), fares);
    EXPECT_EQ(root->Remove("nothing"), nullptr);
    EXPECT_EQ(fares->RemoveAt(0)->Value(), "12");
    EXPECT_EQ(fares->RemoveAt(9), nullptr);
}

TEST(JsonTree, TypedValuesAndTextConversions)
{
    EXPECT_EQ(JsonTreeValue(int32_t(-7)).Value(), "-7");
    EXPECT_EQ(JsonTreeValue(1.5f).Value(), "1.5");
    EXPECT_EQ(JsonTreeValue(0.1).AsDouble(), 0.1);
    EXPECT_EQ(JsonTreeValue(true).Value(), "true");
    EXPECT_EQ(JsonTreeValue("fare").Value(), "fare"); // a literal text stays text
    // The platform's number parsers: white space around is allowed, out of range is 0.
    EXPECT_EQ(JsonTreeValue(" 5 ").AsInt(), 5);
    EXPECT_EQ(JsonTreeValue("2147483648").AsInt(), 0);
    EXPECT_EQ(JsonTreeValue(" -1.5").AsFloat(), -1.5f);
    EXPECT_EQ(JsonTreeValue("1e39").AsFloat(), 0.0f);
    EXPECT_EQ(JsonTreeValue("2.5e3 ").AsDouble(), 2500.0);
    EXPECT_EQ(ValueText(JsonTreeNode::MakeValue("x")), "x");
    EXPECT_EQ(ValueText(nullptr), std::nullopt);
    EXPECT_EQ(ValueText(JsonTreeNode::MakeObject()->Get("missing")), std::nullopt);
}

TEST(JsonTree, BinaryFormPicksTheNarrowestExactTag)
{
    struct Case
    {
        const char* text;
        uint8_t tag;
    };
    const Case cases[] = {
        {"42", 4}, {"-7", 4}, {"1.5", 7}, {"0.1", 7}, {"0.30000000000000004", 5}, {"true", 6}, {"007", 3}, {"cab", 3}, {"", 3},
    };
    for (const Case& c : cases)
    {
        const Node v = JsonTreeNode::MakeValue(c.text);
        const std::vector<uint8_t> bytes = v->Save();
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], c.tag) << c.text;
        EXPECT_EQ(JsonTreeNode::Load(bytes)->Value(), c.text);
    }

    Node tree = JsonTreeNode::Parse(R"({"a": [1, 2.5, "x"], "b": {"c": false}})");
    const std::string base64 = tree->SaveToBase64();
    EXPECT_EQ(JsonTreeNode::LoadFromBase64(base64)->ToText(), tree->ToText());

    const std::vector<uint8_t> whole = tree->Save();
    for (size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_THROW(JsonTreeNode::Load(std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), JsonTreeError) << cut;
    EXPECT_THROW(JsonTreeNode::Load({9}), JsonTreeError);
    EXPECT_THROW(JsonTreeNode::LoadFromBase64("abc"), JsonTreeError);
}

namespace
{
std::string NestedText(size_t depth)
{
    return std::string(depth - 1, '[') + "[\"x\"]" + std::string(depth - 1, ']');
}

// The binary form of arrays nested `depth` deep around one text value.
std::vector<uint8_t> NestedBinary(size_t depth)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < depth; ++i)
        bytes.insert(bytes.end(), {1, 1, 0, 0, 0}); // array of one item
    bytes.insert(bytes.end(), {3, 1, 'x'});       // text "x"
    return bytes;
}
} // namespace

// Anything that parses or loads also saves and loads back: both readers stop at the same depth,
// and the writers need no stack for deep trees.
TEST(JsonTree, NestingIsLimitedAlikeInTextAndBinary)
{
    const size_t limit = JsonTreeNode::kMaxDepth;
    const Node deepest = JsonTreeNode::Parse(NestedText(limit));
    ASSERT_NE(deepest, nullptr);
    const std::vector<uint8_t> saved = deepest->Save();
    EXPECT_EQ(saved, NestedBinary(limit));
    const Node back = JsonTreeNode::Load(saved);
    EXPECT_EQ(back->ToText(), deepest->ToText());
    EXPECT_EQ(JsonTreeNode::Parse(deepest->ToText(""))->ToText(), deepest->ToText());
    EXPECT_EQ(JsonTreeNode::LoadFromBase64(deepest->SaveToBase64())->Save(), saved);

    for (size_t depth : {limit + 1, size_t(100000)})
    {
        SCOPED_TRACE(depth);
        EXPECT_THROW(JsonTreeNode::Parse(NestedText(depth)), JsonTreeError);
        EXPECT_THROW(JsonTreeNode::Load(NestedBinary(depth)), JsonTreeError);
    }
}

TEST(JsonTree, DeepTreesBuiltInCodeAreWrittenWithoutRecursion)
{
    constexpr size_t kDepth = 100000;
    std::vector<Node> chain = {JsonTreeNode::MakeArray()};
    for (size_t i = 1; i < kDepth; ++i)
    {
        Node next = i % 2 ? JsonTreeNode::MakeObject() : JsonTreeNode::MakeArray();
        chain.back()->Add("k", next);
        chain.push_back(next);
    }
    chain.back()->Add("k", JsonTreeNode::MakeValue("x"));
    const std::string text = chain.front()->ToText();
    EXPECT_EQ(text.size(), kDepth / 2 * (2 + 6) + 3); // "[...]", "{"k":...}", "x"
    EXPECT_EQ(text.substr(0, 8), "[{\"k\":[{");
    EXPECT_EQ(chain.front()->Save().size(), kDepth / 2 * (5 + 7) + 3); // tag and count, and a key in objects
    EXPECT_THROW(JsonTreeNode::Load(chain.front()->Save()), JsonTreeError) << "deeper than a reader takes";
    // Taken apart from the top: releasing the chain whole would recurse as deep.
    for (const Node& node : chain)
        node->RemoveAt(0);
}

// Dropping the last reference to a deep tree frees it with a stack of its own; a subtree that
// is still held elsewhere stays whole.
TEST(JsonTree, DeepTreesAreReleasedWithoutRecursion)
{
    constexpr size_t kDepth = 200000;
    Node root = JsonTreeNode::MakeArray();
    Node kept;
    std::weak_ptr<JsonTreeNode> deepest;
    {
        Node at = root;
        for (size_t i = 1; i < kDepth; ++i)
        {
            Node next = i % 2 ? JsonTreeNode::MakeObject() : JsonTreeNode::MakeArray();
            at->Add("k", next);
            at = next;
            if (i == kDepth - 3)
                kept = at;
        }
        at->Add("k", JsonTreeNode::MakeValue("x"));
        deepest = at;
    }
    root.reset();
    ASSERT_FALSE(deepest.expired()) << "held through the kept subtree";
    EXPECT_EQ(kept->ToText(), R"({"k":[{"k":"x"}]})");
    kept.reset();
    EXPECT_TRUE(deepest.expired());

    // A chain of placeholders, each holding the one it was asked from.
    Node object = JsonTreeNode::MakeObject();
    Node missing = object;
    for (size_t i = 0; i < kDepth; ++i)
        missing = missing->Get("m");
    std::weak_ptr<JsonTreeNode> first = object;
    object.reset();
    ASSERT_FALSE(first.expired());
    missing.reset();
    EXPECT_TRUE(first.expired());
}

// A file round trip creates the file's folder; a missing file raises; every compressed form
// raises, whatever it is given.
TEST(JsonTree, FilesRoundTripAndCompressedFormsRaise)
{
    char folder[] = "/tmp/jsontree_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/nested/tree.bin";
    Node tree = JsonTreeNode::Parse(R"({"a": [1, 2.5, "x"], "b": {"c": false}})");
    tree->SaveToFile(path);
    EXPECT_EQ(JsonTreeNode::LoadFromFile(path)->ToText(), tree->ToText());
    EXPECT_THROW(JsonTreeNode::LoadFromFile(std::string(folder) + "/missing.bin"), JsonTreeError);

    EXPECT_THROW(tree->SaveCompressed(), JsonTreeError);
    EXPECT_THROW(tree->SaveToCompressedFile(path), JsonTreeError);
    EXPECT_THROW(tree->SaveToCompressedBase64(), JsonTreeError);
    EXPECT_THROW(JsonTreeNode::LoadFromCompressed(tree->Save()), JsonTreeError);
    EXPECT_THROW(JsonTreeNode::LoadFromCompressedFile(path), JsonTreeError);
    EXPECT_THROW(JsonTreeNode::LoadFromCompressedBase64(tree->SaveToBase64()), JsonTreeError);
    EXPECT_EQ(JsonTreeNode::LoadFromFile(path)->ToText(), tree->ToText()); // the compressed save left the file alone

    std::remove(path.c_str());
    rmdir((std::string(folder) + "/nested").c_str());
    rmdir(folder);
}
