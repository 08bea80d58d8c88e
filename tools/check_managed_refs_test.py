#!/usr/bin/env python3
"""Checks of tools/check_managed_refs.py over small sources written here by hand."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_managed_refs as refs  # noqa: E402

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_managed_refs.py')
NAMES = {'Ref', 'StringRef', 'ListRef', 'DelegateRef', 'ArrayRef'}


def lines_found(source, names=NAMES):
    """The lines the check reports in one source, each with the first word of its message."""
    found = refs.check_text(textwrap.dedent(source).lstrip('\n'), 'X.cpp', names)
    return [(f.line, f.message.split(':')[0]) for f in found]


class Forms(unittest.TestCase):
    # (what, source, expected lines): every line marked "bad" and nothing else is reported.
    CASES = [
        ('containers with the default allocator', '''
            std::vector<Ref<Cab>> cabs;                                  // bad
            std::map<std::string, Ref<Cab>> byName;                      // bad
            std::unordered_map<int, ListRef<StringRef>> lists;           // bad
            std::vector<std::pair<int, StringRef>> pairs;                // bad
            dynamic_array<Ref<Cab>> engineArray{kMemTempAlloc};          // bad
            std::vector<DelegateRef<void(int)>> handlers;                // bad
            ''', 6),
        ('rooted or non-owning forms', '''
            Vantix::RootedVector<Ref<Cab>> cabs;
            RootedUnorderedMap<int, Ref<Cab>> byId;
            std::vector<Ref<Cab>, RootedAllocator<Ref<Cab>>> spelledOut;
            Root<Cab> one;
            std::vector<std::function<void(Ref<Cab>)>> callbacks;
            void Log(std::initializer_list<std::pair<const char*, Ref<Object>>> parameters);
            std::array<Ref<Cab>, 2> inPlace;
            std::vector<int> plain;
            std::vector<CabRef> notAManagedName;
            ''', 0),
        ('heap cells and thread-local storage', '''
            Ref<Cab>* cell = new Ref<Cab>(cab);                          // bad
            auto* text = new StringRef();                                // bad
            auto owned = std::make_unique<Ref<Cab>>(cab);                // bad
            thread_local Ref<Cab> t_Current;                             // bad
            static thread_local std::pair<int, StringRef> t_Pair;        // bad
            thread_local int t_Count = 0;
            Cab* plain = new Cab();
            ''', 5),
    ]

    def test_forms(self):
        for what, source, count in self.CASES:
            with self.subTest(what):
                expected = [i + 1 for i, l in enumerate(textwrap.dedent(source).lstrip('\n').split('\n'))
                            if l.rstrip().endswith('// bad')]
                self.assertEqual(len(expected), count)
                self.assertEqual([line for line, _ in lines_found(source)], expected)


class Members(unittest.TestCase):
    def test_native_members_are_refused_and_managed_ones_and_locals_are_not(self):
        found = lines_found('''
            struct Pending                      // 1
            {
                int count = 0;
                Ref<Cab> cab;                   // 4 bad
                StringRef name{};               // 5 bad
                DelegateRef<void(Ref<Cab>)> done = nullptr;   // 6 bad
                Ref<Cab> Get() const { return cab; }
                static Ref<Cab> s_Last;         // a static member is a global
                std::function<void(Ref<Cab>)> callback;
            };
            struct Fare : System::Object
            {
                VANTIX_OBJECT(Fare);
                VANTIX_FIELD(Ref<Cab>, cab);
                Ref<Cab> Cab() { Ref<Cab> local = cab; return local; }
            };
            class FareTest : public ::testing::Test
            {
            protected:
                void SetUp() override { Ref<Cab> onTheStack = New<Cab>(); }
                Ref<Cab> m_Cab;                 // 21 bad: the framework allocates fixtures with new
            };
            void Drive()
            {
                Ref<Cab> onTheStack = New<Cab>();
                struct { int a; } local{};
            }
            ''')
        self.assertEqual([line for line, _ in found], [4, 5, 6, 21])
        self.assertTrue(all(kind.startswith('a managed reference as a member') for _, kind in found))

    def test_nested_and_template_classes(self):
        found = lines_found('''
            template<class T>
            struct Pool
            {
                struct Entry { ListRef<T> items; int n; };   // 4 bad
                Entry first;
                enum Mode { kA, kB };
                Mode mode = kA;
            };
            ''')
        self.assertEqual([line for line, _ in found], [4])


class Acceptance(unittest.TestCase):
    def test_a_reasoned_comment_accepts_a_line_or_a_whole_class(self):
        found = lines_found('''
            // gc-visible: one instance, in static storage
            struct RootState
            {
                Ref<Cab> instance;
                Ref<Cab> host;
            };
            struct Scope
            {
                Ref<Cab> a;   // gc-visible: only ever a local of Drive()
                // gc-visible: only ever a local of Drive()
                Ref<Cab> b;
                Ref<Cab> c;   // gc-visible:
            };
            ''')
        # The comment needs a reason; without one the line stays refused.
        self.assertEqual([line for line, _ in found], [12])

    def test_comments_strings_and_directives_are_not_code(self):
        found = lines_found('''
            // std::vector<Ref<Cab>> in a comment
            /* thread_local Ref<Cab> x; */
            const char* text = "std::vector<Ref<Cab>> in a string";
            const char quote = '"'; const char16_t q = u'?'; int big = 1'000;
            #define HOLD(x) std::vector<Ref<x>> held
            std::vector<Ref<Cab>> after;        // 6 bad: the line count survives the literals
            ''')
        self.assertEqual([line for line, _ in found], [6])


class Names(unittest.TestCase):
    def test_aliases_count_where_they_are_declared_or_included(self):
        with tempfile.TemporaryDirectory() as root:
            def write(rel, text):
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w') as f:
                    f.write(textwrap.dedent(text).lstrip('\n'))
            write('Platform/Vantix/VantixDelegate.h', '''
                template<class Sig> using DelegateRef = Ref<System::Delegate<Sig>>;
                ''')
            write('Game/Types.h', '''
                template<class T> using CabList = Vantix::ListRef<T>;
                using Vantix::ListRef;
                template<class T> using ListRef = Ref<List<T>>;
                using CabCallback = Vantix::DelegateRef<void(Ref<Cab>)>;
                ''')
            write('Game/Uses.cpp', '''
                #include "Game/Types.h"
                std::vector<CabCallback> callbacks;
                std::vector<CabList<int>> lists;
                ''')
            # Another file's alias of the same name is not a managed reference.
            write('Runtime/Images/Image.cpp', '''
                using CabCallback = void (*)(int);
                std::vector<CabCallback> callbacks;
                ''')
            found = refs.check(root, ['Game', 'Runtime'])
            self.assertEqual([(f.path, f.line) for f in found], [('Game/Uses.cpp', 2), ('Game/Uses.cpp', 3)])

            # The command line names the file, the line and the rooted form, and fails.
            run = subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn('Game/Uses.cpp:2: a managed reference in std::vector<...>', run.stdout)
            self.assertIn('RootedVector<T>', run.stdout)
            os.remove(os.path.join(root, 'Game/Uses.cpp'))
            run = subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stdout), (0, ''))


if __name__ == '__main__':
    unittest.main()
