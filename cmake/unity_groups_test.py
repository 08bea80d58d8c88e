#!/usr/bin/env python3
"""The jumbo-batch grouping keeps apart the files that would change meaning in one batch."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unity_groups  # noqa: E402


class Sources:
    """Writes named sources into a scratch folder and groups them."""

    def __init__(self, test, files):
        self.dir = tempfile.TemporaryDirectory()
        test.addCleanup(self.dir.cleanup)
        self.paths = {}
        for name, text in files.items():
            path = os.path.join(self.dir.name, name)
            with open(path, 'w') as f:
                f.write(text)
            self.paths[name] = path

    def groups(self, batch=8):
        result = unity_groups.group(list(self.paths.values()), batch)
        return {name: result[path] for name, path in self.paths.items()}

    def together(self, a, b, batch=8):
        g = self.groups(batch)
        return g[a] != '' and g[a] == g[b]


class ScanTests(unittest.TestCase):
    CASES = [
        # (source text, names given internal linkage)
        ('static int Helper(int x) { return x; }', {'Helper'}),
        ('namespace { float Dot(float a, float b) { return a * b; } }', {'Dot'}),
        ('namespace a { namespace { struct Local {}; constexpr float kEps = 1; } }', {'Local', 'kEps'}),
        ('namespace { Vec3 operator-(Vec3 a, Vec3 b); }', {'operator-'}),
        ('int Exported(int x) { return x; }\nnamespace a { void Also(); }', set()),
        # A macro call without a semicolon in front of a namespace must not hide the namespace.
        ('ZAVEL_IMPLEMENT_CLASS(Transform)\nnamespace\n{\nconstexpr float kEpsilon = 0.1f;\n}', {'kEpsilon'}),
        ('ZAVEL_REGISTER(X)\nstatic void Register() {}', {'Register'}),
        ('namespace { int Count() { static int s_Calls = 0; return ++s_Calls; } }', {'Count'}),
        ('namespace { template <typename T> T Twice(T v) { return v + v; } }', {'Twice'}),
        ('// static int Commented();\nconst char* s = "static int InString();";', set()),
        ('namespace { enum class Mode : int { kA, kB }; using Table = int[4]; }', {'Mode', 'Table'}),
        ('namespace { TEST(Suite, Case) { EXPECT_TRUE(true); } }', set()),
    ]

    def test_names_of_internal_linkage(self):
        for text, names in self.CASES:
            with self.subTest(text=text):
                s = Sources(self, {'a.cpp': text})
                self.assertEqual(unity_groups.scan(s.paths['a.cpp'])[0], names)

    def test_macro_left_defined_and_using_directives(self):
        s = Sources(self, {'a.cpp': '#define LOCAL 1\nint a = LOCAL;\n#undef LOCAL\n',
                     'b.cpp': '#define LEAKS(x) x\nusing namespace Vantix;\n'})
        self.assertFalse(unity_groups.scan(s.paths['a.cpp'])[2])
        names, usings, leaks, _ = unity_groups.scan(s.paths['b.cpp'])
        self.assertTrue(leaks)
        self.assertEqual(usings, {'Vantix'})

    def test_using_lines_inside_namespaces_count_too(self):
        # A directive in an anonymous namespace reaches the rest of the batch like a top-level one.
        s = Sources(self, {'a.cpp': 'namespace { using namespace StandIn; }\nusing Vantix::Wrapper;\n'
                                    'namespace n { using Alias = int; }'})
        self.assertEqual(unity_groups.scan(s.paths['a.cpp'])[1], {'StandIn', 'using Vantix::Wrapper'})


class GroupTests(unittest.TestCase):
    def test_files_that_would_change_meaning_are_kept_apart(self):
        s = Sources(self, {
            'a.cpp': 'namespace { int Helper(int) { return 1; } }',
            'b.cpp': 'namespace { int Helper(float) { return 2; } }',    # would become an overload
            'c.cpp': 'int Plain() { return 3; }',
            'd.cpp': 'using namespace Vantix;\nint D() { return 4; }',     # other using-directives
            'e.cpp': '#define FLAG 1\nint E() { return FLAG; }',          # leaves a macro defined
        })
        g = s.groups()
        self.assertNotEqual(g['a.cpp'], g['b.cpp'])
        self.assertTrue(s.together('a.cpp', 'c.cpp') or s.together('b.cpp', 'c.cpp'))
        self.assertFalse(s.together('c.cpp', 'd.cpp'))
        self.assertEqual(g['e.cpp'], '')

    def test_a_file_naming_another_files_internal_name_is_kept_apart(self):
        # b.cpp means the header's Raw; with a.cpp's file-local Raw in front of it the call
        # would become ambiguous or quietly pick a.cpp's.
        s = Sources(self, {
            'a.cpp': 'namespace { int Raw(const void* p) { return 1; } }\nint A() { return Raw(nullptr); }',
            'b.cpp': '#include "Raw.h"\nint B(Ref r) { return Raw(r); }',
            'c.cpp': 'int C() { return 3; }',
        })
        self.assertFalse(s.together('a.cpp', 'b.cpp'))
        self.assertTrue(s.together('a.cpp', 'c.cpp') or s.together('b.cpp', 'c.cpp'))
        listing = os.path.join(s.dir.name, 'batches')
        with open(listing, 'w') as f:
            f.write('%s|g\n%s|g\n' % (s.paths['b.cpp'], s.paths['a.cpp']))
        problems = unity_groups.check(listing)
        self.assertEqual(len(problems), 1)
        self.assertIn('"Raw"', problems[0])

    def test_a_file_opening_a_namespace_compiles_alone(self):
        # a.cpp's korvath::Vector2f and b.cpp's header's ::Vector2f would meet in a batch.
        s = Sources(self, {
            'a.cpp': '#include "BlendTree.h"\nusing namespace korvath;\nVector2f A();',
            'b.cpp': '#include "BlendTree.h"\n#include "Vector2.h"\nusing namespace korvath;\nint B();',
            'c.cpp': 'using namespace std::literals;\nauto C() { return 1s; }',
            'd.cpp': 'using namespace std::literals;\nauto D() { return 2s; }',
        })
        g = s.groups()
        self.assertEqual(g['a.cpp'], '')
        self.assertEqual(g['b.cpp'], '')
        self.assertTrue(s.together('c.cpp', 'd.cpp'))

    def test_batches_hold_at_most_the_batch_size(self):
        s = Sources(self, {'f%02d.cpp' % i: 'int F%d() { return %d; }' % (i, i) for i in range(10)})
        g = s.groups(batch=4)
        sizes = {}
        for gid in g.values():
            sizes[gid] = sizes.get(gid, 0) + 1
        self.assertEqual(sorted(sizes.values()), [2, 4, 4])

    def test_check_fails_after_an_edit_puts_a_clash_into_a_batch(self):
        s = Sources(self, {'a.cpp': 'static int A() { return 1; }', 'b.cpp': 'static int B() { return 2; }'})
        self.assertTrue(s.together('a.cpp', 'b.cpp'))
        listing = os.path.join(s.dir.name, 'batches')
        result = unity_groups.group(list(s.paths.values()), 8)
        with open(listing, 'w') as f:
            f.writelines('%s|%s\n' % (p, result[p]) for p in s.paths.values())
        self.assertEqual(unity_groups.check(listing), [])
        with open(s.paths['b.cpp'], 'w') as f:
            f.write('static int A(float) { return 2; }')
        problems = unity_groups.check(listing)
        self.assertEqual(len(problems), 1)
        self.assertIn('"A"', problems[0])


if __name__ == '__main__':
    unittest.main()
