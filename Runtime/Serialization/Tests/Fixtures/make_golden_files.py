#!/usr/bin/env python3
"""Writes the golden serialized files next to this script, from the file format's own tables:
header, metadata items per version, object entries, script type references, external
references and both stored type-tree forms (recursive and blob with the common-strings table).
It shares nothing with the engine's reader or its test writer, so the files check the reader
against the format rather than against our own writer. Run it again after changing a fixture;
the files are checked in.

Every file holds "GoldenSample" objects:
  path id 1 (class 1003): the current layout: m_Name "taxi", m_Count 7, m_Pos (1.5, -2), m_Speed 3.25
  path id 2 (class 1004, files with type trees): an older layout of the same record that the
    reader must convert: m_Speed stored as int 12, m_Pos (0.5, 4), m_Legacy 99 (gone since),
    m_Name "old cab", no m_Count
  path id 3 (version 13 file): a script type's object, current layout, m_Name "script",
    m_Count 3, m_Pos (0, 1), m_Speed 0.25
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The common-strings table, in its fixed order; offsets are part of the format.
COMMON = [
    "AABB", "AnimationClip", "AnimationCurve", "AnimationState", "Array", "Base", "BitField", "bitset", "bool",
    "char", "ColorRGBA", "Component", "data", "deque", "double", "dynamic_array", "FastPropertyName", "first",
    "float", "Font", "GameObject", "Generic Code", "GradientNEW", "GUID", "GUIStyle", "int", "list", "long long",
    "map", "Matrix4x4f", "MdFour", "CodeBehaviour", "CodeScript", "m_ByteSize", "m_Curve",
    "m_EditorClassIdentifier", "m_EditorHideFlags", "m_Enabled", "m_ExtensionPtr", "m_GameObject", "m_Index",
    "m_IsArray", "m_IsStatic", "m_MetaFlag", "m_Name", "m_ObjectHideFlags", "m_PrefabInternal",
    "m_PrefabParentObject", "m_Script", "m_StaticEditorFlags", "m_Type", "m_Version", "Object", "pair",
    "PPtr<Component>", "PPtr<GameObject>", "PPtr<Material>", "PPtr<CodeBehaviour>", "PPtr<CodeScript>",
    "PPtr<Object>", "PPtr<Prefab>", "PPtr<Sprite>", "PPtr<TextAsset>", "PPtr<Texture>", "PPtr<Texture2D>",
    "PPtr<Transform>", "Prefab", "Quaternionf", "Rectf", "RectInt", "RectOffset", "second", "set", "short",
    "size", "SInt16", "SInt32", "SInt64", "SInt8", "staticvector", "string", "TextAsset", "TextMesh", "Texture",
    "Texture2D", "Transform", "TypelessData", "UInt16", "UInt32", "UInt64", "UInt8", "unsigned int",
    "unsigned long long", "unsigned short", "vector", "Vector2f", "Vector3f", "Vector4f",
    "m_ScriptingClassIdentifier",
]
COMMON_OFFSET = {}
_at = 0
for _s in COMMON:
    COMMON_OFFSET[_s] = _at
    _at += len(_s) + 1
assert COMMON_OFFSET["int"] == 222 and COMMON_OFFSET["m_Script"] == 490 and COMMON_OFFSET["string"] == 840

ALIGN_AFTER = 0x4000
CURRENT_CLASS = 1003
OLD_CLASS = 1004
SCRIPT_TYPE = -1


class Node:
    def __init__(self, type_name, name, byte_size, flags=0, is_array=0, children=()):
        self.type_name, self.name, self.byte_size = type_name, name, byte_size
        self.flags, self.is_array, self.children = flags, is_array, list(children)


def string_node(name):
    array = Node("Array", "Array", -1, ALIGN_AFTER, 1, [Node("int", "size", 4), Node("char", "data", 1)])
    return Node("string", name, -1, ALIGN_AFTER | 0x8000, 0, [array])


def vector2(name):
    return Node("Vector2f", name, 8, 0, 0, [Node("float", "x", 4), Node("float", "y", 4)])


CURRENT_TREE = Node("GoldenSample", "Base", -1, 0x8000, 0, [
    string_node("m_Name"), Node("int", "m_Count", 4), vector2("m_Pos"), Node("float", "m_Speed", 4)])
OLD_TREE = Node("GoldenSample", "Base", -1, 0x8000, 0, [
    Node("int", "m_Speed", 4), vector2("m_Pos"), Node("int", "m_Legacy", 4), string_node("m_Name")])


class Out:
    """Bytes in one byte order; positions for alignment count from `base`."""

    def __init__(self, big, base=0):
        self.b = bytearray()
        self.e = ">" if big else "<"
        self.base = base

    def i8(self, v): self.b += struct.pack("b", v)
    def u8(self, v): self.b += struct.pack("B", v)
    def i16(self, v): self.b += struct.pack(self.e + "h", v)
    def i32(self, v): self.b += struct.pack(self.e + "i", v)
    def u32(self, v): self.b += struct.pack(self.e + "I", v)
    def i64(self, v): self.b += struct.pack(self.e + "q", v)
    def f32(self, v): self.b += struct.pack(self.e + "f", v)
    def text(self, s): self.b += s.encode() + b"\0"

    def align(self, n):
        while (self.base + len(self.b)) % n:
            self.b += b"\0"


# ---- Object data (the stream layout: strings are int32 length and bytes, then align to 4) ----
def string_value(o, s):
    o.i32(len(s))
    o.b += s.encode()
    o.align(4)


def current_object(o, name, count, pos, speed):
    string_value(o, name)
    o.i32(count)
    o.f32(pos[0])
    o.f32(pos[1])
    o.f32(speed)


def old_object(o):
    o.i32(12)
    o.f32(0.5)
    o.f32(4.0)
    o.i32(99)
    string_value(o, "old cab")


# ---- Type trees -----------------------------------------------------------------------------
def recursive_tree(o, node, version):
    o.text(node.type_name)
    o.text(node.name)
    o.i32(node.byte_size)
    if version == 2:
        o.i32(0)
    if version != 3:
        o.i32(-1)  # index
    o.i32(node.is_array)
    o.i32(1)  # layout version
    if version != 3:
        o.u32(node.flags)
    o.i32(len(node.children))
    for child in node.children:
        recursive_tree(o, child, version)


def blob_tree(o, root):
    nodes = []

    def walk(n, level):
        nodes.append((n, level))
        for c in n.children:
            walk(c, level + 1)
    walk(root, 0)
    local = bytearray()
    local_offset = {}

    def offset_of(s):
        if s in COMMON_OFFSET:
            return COMMON_OFFSET[s] | 0x80000000
        if s not in local_offset:
            local_offset[s] = len(local)
            local.extend(s.encode() + b"\0")
        return local_offset[s]
    records = []
    for n, level in nodes:
        records.append((n, level, offset_of(n.type_name), offset_of(n.name)))
    o.u32(len(records))
    o.u32(len(local))
    for index, (n, level, type_offset, name_offset) in enumerate(records):
        o.i16(1)
        o.u8(level)
        o.u8(n.is_array)
        o.u32(type_offset)
        o.u32(name_offset)
        o.i32(n.byte_size)
        o.i32(index)
        o.u32(n.flags)
    o.b += local


def tree(o, root, version):
    if version in (10,) or version >= 12:
        blob_tree(o, root)
    else:
        recursive_tree(o, root, version)


# ---- A whole file ---------------------------------------------------------------------------
def build(version, big, trees, scripts=False):
    """Objects as (path id, type id, class id, script index, bytes writer)."""
    objects = [(1, CURRENT_CLASS, CURRENT_CLASS, -1, lambda o: current_object(o, "taxi", 7, (1.5, -2.0), 3.25))]
    if trees:
        objects.append((2, OLD_CLASS, OLD_CLASS, -1, old_object))
    if scripts and version >= 13:
        objects.append((3, SCRIPT_TYPE, CURRENT_CLASS, 0, lambda o: current_object(o, "script", 3, (0.0, 1.0), 0.25)))
    if scripts and version < 13:
        objects[0] = (1, CURRENT_CLASS, CURRENT_CLASS, 0, objects[0][4])

    old_format = version < 9
    data_start = 32  # objects of old files count from the file start; newer ones from the data offset
    data = Out(big, base=data_start if old_format else 0)
    entries = []
    for path_id, type_id, class_id, script_index, write in objects:
        data.align(8)
        start = len(data.b)
        write(data)
        # Old files count object starts from the start of the file.
        absolute = start + (data_start if old_format else 0)
        entries.append((path_id, absolute, len(data.b) - start, type_id, class_id, script_index))

    m = Out(big)
    if version >= 7:
        m.text("5.3.4f1")
    if version >= 8:
        m.i32(9)
    if version >= 13:
        m.u8(1 if trees else 0)
        records = [(CURRENT_CLASS, CURRENT_TREE)]
        if trees:
            records.append((OLD_CLASS, OLD_TREE))
        if scripts:
            records.append((SCRIPT_TYPE, CURRENT_TREE))
        m.i32(len(records))
        for class_id, root in records:
            m.i32(class_id)
            if class_id < 0:
                for word in (0x11111111, 0x22222222, 0x33333333, 0x44444444):
                    m.u32(word)  # script hash
            for word in (class_id & 0xFFFFFFFF, 0xA, 0xB, 0xC):
                m.u32(word)  # type hash
            if trees:
                tree(m, root, version)
    else:
        pairs = [(CURRENT_CLASS, CURRENT_TREE), (OLD_CLASS, OLD_TREE)] if trees else []
        m.i32(len(pairs))
        for class_id, root in pairs:
            m.i32(class_id)
            tree(m, root, version)
    if 7 <= version <= 13:
        m.i32(0)
    m.i32(len(entries))
    for path_id, start, size, type_id, class_id, script_index in entries:
        if version >= 14:
            m.align(4)
            m.i64(path_id)
        else:
            m.i32(path_id)
        m.u32(start)
        m.u32(size)
        m.i32(type_id)
        m.i16(class_id)
        m.i16(script_index if version >= 11 else 0)
        if version >= 15:
            m.u8(0)
    if version >= 11:
        refs = [(1, 40)] if scripts else []
        m.i32(len(refs))
        for file_index, path_id in refs:
            m.i32(file_index)
            if version >= 14:
                m.align(4)
                m.i64(path_id)
            else:
                m.i32(path_id)
    m.i32(1)  # one external reference
    if version >= 5:
        if version >= 6:
            m.text("")
        for word in (0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10):
            m.u32(word)
        m.i32(3)
    m.text("Assets/Shared.assets")
    if version >= 5:
        m.text("")

    head = Out(True)  # header words are big-endian in every file
    if old_format:
        body = bytearray(data_start - 20) + data.b
        meta = bytes([1 if big else 0]) + m.b
        file_size = 20 + len(body) + len(meta)
        head.u32(len(meta))
        head.u32(file_size)
        head.u32(version)
        head.u32(0)
        head.b += b"\0" * 4
        return bytes(head.b + body + meta)
    data_offset = (20 + len(m.b) + 15) // 16 * 16
    file_size = data_offset + len(data.b)
    head.u32(len(m.b))
    head.u32(file_size)
    head.u32(version)
    head.u32(data_offset)
    head.b += bytes([1 if big else 0, 0, 0, 0])
    out = head.b + m.b
    out += b"\0" * (data_offset - len(out))
    return bytes(out + data.b)


FILES = [
    # name, version, big-endian, type trees, script types
    ("v3_le_recursive", 3, False, True, False),
    ("v5_be_recursive", 5, True, True, False),
    ("v6_le_recursive", 6, False, True, False),
    ("v8_be_notrees", 8, True, False, False),
    ("v9_le_recursive", 9, False, True, False),
    ("v10_be_blob", 10, True, True, False),
    ("v11_le_recursive_scripts", 11, False, True, True),
    ("v12_be_blob", 12, True, True, False),
    ("v13_le_blob_scripts", 13, False, True, True),
    ("v14_be_notrees_scripts", 14, True, False, True),
    ("v15_le_blob", 15, False, True, False),
    ("v15_be_blob", 15, True, True, False),
]

if __name__ == "__main__":
    for name, version, big, trees, scripts in FILES:
        with open(os.path.join(HERE, name + ".bin"), "wb") as f:
            f.write(build(version, big, trees, scripts))
