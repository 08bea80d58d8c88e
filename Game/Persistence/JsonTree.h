// A small tree of JSON-like nodes: arrays, objects (in insertion order) and values kept as text
// with typed accessors. Reading a missing index or key yields a placeholder that becomes a real
// node, attached where it was asked for, on its first write (or typed read). Parses a lenient
// text form, prints it back (every value quoted), and saves a compact tagged binary form. Both
// readers refuse arrays and objects nested deeper than kMaxDepth, so whatever parses also loads
// back from its saved form; the writers walk the tree without recursion, and so does releasing it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Game
{
struct JsonTreeError : std::runtime_error
{
    explicit JsonTreeError(const std::string& message) : std::runtime_error(message) {}
};

class JsonTreeArray;
class JsonTreeObject;

class JsonTreeNode : public std::enable_shared_from_this<JsonTreeNode>
{
public:
    using Ptr = std::shared_ptr<JsonTreeNode>;
    // Arrays and objects nested deeper than this are refused by Parse and Load.
    static constexpr size_t kMaxDepth = 512;
    virtual ~JsonTreeNode() = default;

    virtual Ptr Get(size_t index) { (void)index; return nullptr; }
    virtual void Set(size_t index, Ptr item) { (void)index; (void)item; }
    virtual Ptr Get(const std::string& key) { (void)key; return nullptr; }
    virtual void Set(const std::string& key, Ptr item) { (void)key; (void)item; }
    virtual size_t Count() const { return 0; }
    virtual void Add(Ptr item) { (void)item; }
    virtual void Add(const std::string& key, Ptr item) { (void)key; (void)item; }
    virtual Ptr Remove(const std::string& key) { (void)key; return nullptr; }
    virtual Ptr RemoveAt(size_t index) { (void)index; return nullptr; }
    virtual Ptr Remove(const Ptr& node) { (void)node; return nullptr; }
    virtual std::vector<Ptr> Children() const { return {}; }
    virtual std::string Value() const { return {}; }
    virtual void SetValue(const std::string& text) { (void)text; }

    virtual int32_t AsInt();
    virtual void SetInt(int32_t v) { SetValue(std::to_string(v)); }
    virtual float AsFloat();
    virtual void SetFloat(float v);
    virtual double AsDouble();
    virtual void SetDouble(double v);
    virtual bool AsBool();
    virtual void SetBool(bool v) { SetValue(v ? "true" : "false"); }
    virtual JsonTreeArray* AsArray() { return nullptr; }
    virtual JsonTreeObject* AsObject() { return nullptr; }
    // A placeholder stands for "none" in comparisons.
    virtual bool IsPlaceholder() const { return false; }

    std::string ToText() const { return PrintTree(nullptr); }
    std::string ToText(const std::string& prefix) const { return PrintTree(&prefix); }

    std::vector<uint8_t> Save() const;
    std::string SaveToBase64() const;
    static Ptr Load(const std::vector<uint8_t>& bytes);
    static Ptr LoadFromBase64(const std::string& text);
    // The binary form in a file; saving creates the file's folder. Failures raise JsonTreeError.
    void SaveToFile(const std::string& path) const;
    static Ptr LoadFromFile(const std::string& path);
    // Compression is not built in: these always raise JsonTreeError.
    std::vector<uint8_t> SaveCompressed() const;
    void SaveToCompressedFile(const std::string& path) const;
    std::string SaveToCompressedBase64() const;
    static Ptr LoadFromCompressed(const std::vector<uint8_t>& bytes);
    static Ptr LoadFromCompressedFile(const std::string& path);
    static Ptr LoadFromCompressedBase64(const std::string& text);
    // Null when the text holds no brackets or braces.
    static Ptr Parse(const std::string& text);

    static Ptr MakeValue(const std::string& text);
    static Ptr MakeArray();
    static Ptr MakeObject();

protected:
    // A leaf's own text and binary form; arrays and objects are walked by PrintTree and Save.
    virtual std::string Print(const std::string* prefix) const;
    virtual void Write(std::vector<uint8_t>& out) const;
    // Moves the nodes this one holds into `out`, so a destructor never releases a subtree itself.
    virtual void TakeHeld(std::vector<Ptr>& out) { (void)out; }
    // Releases `pending` and everything only it holds, depth-first with a stack of its own: a tree
    // built deeper than the thread's stack allows is freed, not a stack overflow.
    static void ReleaseAll(std::vector<Ptr> pending);

private:
    std::string PrintTree(const std::string* prefix) const;
};

bool IsNone(const JsonTreeNode::Ptr& node);
// A node's value text; none (a null node or a placeholder) stays none.
std::optional<std::string> ValueText(const JsonTreeNode::Ptr& node);

class JsonTreeArray : public JsonTreeNode
{
public:
    JsonTreeArray() = default;
    JsonTreeArray(const JsonTreeArray&) = delete;
    JsonTreeArray& operator=(const JsonTreeArray&) = delete;
    ~JsonTreeArray() override { ReleaseAll(std::move(m_Items)); }
    Ptr Get(size_t index) override;
    void Set(size_t index, Ptr item) override;
    Ptr Get(const std::string& key) override;
    void Set(const std::string& key, Ptr item) override { (void)key; Add(std::move(item)); }
    size_t Count() const override { return m_Items.size(); }
    void Add(Ptr item) override { m_Items.push_back(std::move(item)); }
    void Add(const std::string& key, Ptr item) override { (void)key; Add(std::move(item)); }
    Ptr RemoveAt(size_t index) override;
    Ptr Remove(const Ptr& node) override;
    std::vector<Ptr> Children() const override { return m_Items; }
    JsonTreeArray* AsArray() override { return this; }
    const std::vector<Ptr>& Items() const { return m_Items; }

protected:
    void TakeHeld(std::vector<Ptr>& out) override;

private:
    std::vector<Ptr> m_Items;
};

class JsonTreeObject : public JsonTreeNode
{
public:
    JsonTreeObject() = default;
    JsonTreeObject(const JsonTreeObject&) = delete;
    JsonTreeObject& operator=(const JsonTreeObject&) = delete;
    ~JsonTreeObject() override;
    Ptr Get(size_t index) override;
    void Set(size_t index, Ptr item) override;
    Ptr Get(const std::string& key) override;
    void Set(const std::string& key, Ptr item) override;
    size_t Count() const override { return m_Entries.size(); }
    void Add(const std::string& key, Ptr item) override;
    Ptr Remove(const std::string& key) override;
    Ptr RemoveAt(size_t index) override;
    Ptr Remove(const Ptr& node) override;
    std::vector<Ptr> Children() const override;
    JsonTreeObject* AsObject() override { return this; }
    const std::vector<std::pair<std::string, Ptr>>& Entries() const { return m_Entries; }

protected:
    void TakeHeld(std::vector<Ptr>& out) override;

private:
    std::vector<std::pair<std::string, Ptr>> m_Entries;
};

class JsonTreeValue : public JsonTreeNode
{
public:
    explicit JsonTreeValue(std::string text = {}) : m_Text(std::move(text)) {}
    // Without this a literal text would pick the bool form.
    explicit JsonTreeValue(const char* text) : m_Text(text != nullptr ? text : "") {}
    // Typed values keep the text their setter writes.
    explicit JsonTreeValue(int32_t v) { JsonTreeValue::SetInt(v); }
    explicit JsonTreeValue(float v) { JsonTreeValue::SetFloat(v); }
    explicit JsonTreeValue(double v) { JsonTreeValue::SetDouble(v); }
    explicit JsonTreeValue(bool v) { JsonTreeValue::SetBool(v); }
    std::string Value() const override { return m_Text; }
    void SetValue(const std::string& text) override { m_Text = text; }

protected:
    std::string Print(const std::string* prefix) const override;
    void Write(std::vector<uint8_t>& out) const override;

private:
    std::string m_Text;
};

class JsonTreePlaceholder : public JsonTreeNode
{
public:
    JsonTreePlaceholder(Ptr parent, std::optional<std::string> key) : m_Parent(std::move(parent)), m_Key(std::move(key)) {}
    JsonTreePlaceholder(const JsonTreePlaceholder&) = delete;
    JsonTreePlaceholder& operator=(const JsonTreePlaceholder&) = delete;
    ~JsonTreePlaceholder() override;
    Ptr Get(size_t index) override;
    void Set(size_t index, Ptr item) override;
    Ptr Get(const std::string& key) override;
    void Set(const std::string& key, Ptr item) override;
    void Add(Ptr item) override;
    void Add(const std::string& key, Ptr item) override;
    int32_t AsInt() override;
    void SetInt(int32_t v) override;
    float AsFloat() override;
    void SetFloat(float v) override;
    double AsDouble() override;
    void SetDouble(double v) override;
    bool AsBool() override;
    void SetBool(bool v) override;
    JsonTreeArray* AsArray() override;
    JsonTreeObject* AsObject() override;
    bool IsPlaceholder() const override { return true; }

protected:
    std::string Print(const std::string* prefix) const override { (void)prefix; return {}; }
    void TakeHeld(std::vector<Ptr>& out) override;

private:
    // The node that writes go to: made and attached to the parent on first use.
    Ptr Become(Ptr node);
    Ptr m_Parent;
    std::optional<std::string> m_Key;
    Ptr m_Made;
};
} // namespace Game
