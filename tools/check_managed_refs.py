#!/usr/bin/env python3
"""Finds managed references (Ref<T> and its aliases) kept where the collector cannot see them.

The collector scans managed objects, the stacks of attached threads, globals and statics,
Root<T> handles and Rooted* containers. A reference kept only in heap memory of the C library
(a standard container with the default allocator, an engine dynamic_array, `new Ref<T>`, a smart
pointer, a member of a native struct or class, which may itself live on the heap) or in a
`thread_local` is invisible to it: its object can be collected while still in use. This check
refuses those forms and names the rooted one to use.

A form that is safe after all (say a native struct that only ever lives on the stack or in static
storage) is accepted by a comment on its line or the line above, `// gc-visible: <why>` (the reason
is required); on a class head the comment covers the class's members.

Usage: check_managed_refs.py [--root DIR] [FOLDER...]  (default folders: Game Managed Runtime)
Prints `file:line: message` per finding and exits 1 when there is any.
"""
import argparse
import os
import re
import sys

DEFAULT_FOLDERS = ('Game', 'Managed', 'Runtime')
# The managed runtime, where Ref<T> and its aliases are declared.
RUNTIME_FOLDER = 'Platform/Vantix'
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.cxx', '.inl', '.mm')
SKIPPED_DIRS = {'.git', 'build', 'artifacts'}
ACCEPT = re.compile(r'//\s*gc-visible:\s*\S')

# Owning containers whose storage comes from the default allocator (or MemAlloc). A std::array
# is stored in place: on the stack it is scanned, as a member of a native class it is refused.
CONTAINERS = {
    'vector': 'RootedVector<T>', 'deque': 'RootedVector<T>', 'list': 'RootedVector<T>',
    'forward_list': 'RootedVector<T>',
    'set': 'RootedVector<T> or a managed HashSet', 'multiset': 'RootedVector<T>',
    'unordered_set': 'RootedVector<T> or a managed HashSet', 'unordered_multiset': 'RootedVector<T>',
    'map': 'RootedMap<K, V>', 'multimap': 'RootedMap<K, V>',
    'unordered_map': 'RootedUnorderedMap<K, V>', 'unordered_multimap': 'RootedUnorderedMap<K, V>',
    'queue': 'RootedVector<T>', 'priority_queue': 'RootedVector<T>', 'stack': 'RootedVector<T>',
    'dynamic_array': 'RootedVector<T>',
}
SMART_POINTERS = ('unique_ptr', 'shared_ptr', 'make_unique', 'make_shared', 'weak_ptr')
# Allocators whose storage the collector scans.
ROOTED_ALLOCATORS = re.compile(r'\b(RootedAllocator|traceable_allocator|gc_allocator)\b')
# Templates whose arguments name a call signature or a rooted store, not storage of a reference.
NOT_STORAGE = {'function', 'Root', 'RootedVector', 'RootedMap', 'RootedUnorderedMap', 'RootedAllocator',
               'traceable_allocator', 'gc_allocator', 'initializer_list', 'span', 'is_same', 'is_same_v',
               'decltype', 'sizeof', 'alignof', 'static_cast', 'reinterpret_cast', 'const_cast',
               'dynamic_cast', 'enable_if_t', 'enable_if', 'conditional_t', 'remove_cvref_t', 'decay_t'}
# A managed class: declared with the runtime's macros, or spelled out as they expand.
MANAGED_CLASS = re.compile(r'\bVANTIX_(OBJECT|STRUCT|INTERFACE)\s*\(|\busing\s+VantixSelf\s*=')
ALIAS = re.compile(r'\busing\s+(\w+)\s*=\s*(?:typename\s+)?((?:::)?(?:\w+::)*)(\w+)')
TYPEDEF = re.compile(r'\btypedef\s+(?:typename\s+)?(?:::)?(?:\w+::)*(\w+)\b[^;]*?\b(\w+)\s*;')
IDENT = re.compile(r'[A-Za-z_]\w*')


# ---------------------------------------------------------------------------------------------
# Source text
# ---------------------------------------------------------------------------------------------
LEXEMES = re.compile(r"""
    (?P<number>(?<![\w.])\.?\d[\w.']*)                # a number: 1'000 has no character literal
  | (?P<line>//[^\n]*)
  | (?P<block>/\*.*?(?:\*/|\Z))
  | (?P<raw>(?<![\w])(?:u8|[uUL])?R"(?P<delim>[^(\s"]*)\(.*?(?:\)(?P=delim)"|\Z))
  | (?P<string>"(?:\\.|[^"\\\n])*"?)
  | (?P<char>'(?:\\.|[^'\\\n])*'?)
  | (?P<directive>^[ \t]*\#(?:[^\n]*\\\n)*[^\n]*)
""", re.S | re.M | re.X)


def blank(s):
    return re.sub(r'[^\n]', ' ', s)


def strip_comments_and_strings(text):
    """The text with comments, string and character literals and preprocessor lines blanked;
    every character keeps its place, so offsets and line numbers stay true."""
    def replace(m):
        kind = m.lastgroup if m.lastgroup != 'delim' else 'raw'
        s = m.group(0)
        if kind == 'number':
            return s.replace("'", ' ')
        if kind in ('string', 'char', 'raw'):
            q = '"' if kind != 'char' else "'"
            return q + blank(s[1:-1]) + q if len(s) >= 2 else blank(s)
        return blank(s)
    return LEXEMES.sub(replace, text)


def line_of(text, pos):
    return text.count('\n', 0, pos) + 1


# ---------------------------------------------------------------------------------------------
# Which names are managed references
# ---------------------------------------------------------------------------------------------
def local_non_refs(text, names):
    """Names this file defines as something other than a managed reference."""
    own = set()
    for m in ALIAS.finditer(text):
        if m.group(1) in names and m.group(3) not in names and m.group(1) != m.group(3):
            own.add(m.group(1))
    return own


def matching_angle(text, i):
    """Index of the '>' that closes the '<' at i (or -1); parentheses and brackets nest."""
    depth = 0
    j = i
    n = len(text)
    while j < n:
        c = text[j]
        if c in '<([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth <= 0:
                return -1
        elif c == '>':
            if j > 0 and text[j - 1] == '-':  # ->
                j += 1
                continue
            depth -= 1
            if depth == 0:
                return j
        elif c == ';':
            return -1
        j += 1
    return -1


def holds_ref(type_text, names):
    """Whether a type stores a managed reference by value: a ref name outside call signatures and
    outside the arguments of rooted or non-owning templates."""
    i = 0
    n = len(type_text)
    while i < n:
        c = type_text[i]
        if c == '(':
            # A call signature (std::function<void(Ref<T>)>, DelegateRef<R(A)>): no storage.
            depth = 1
            i += 1
            while i < n and depth:
                depth += {'(': 1, ')': -1}.get(type_text[i], 0)
                i += 1
            continue
        m = IDENT.match(type_text, i)
        if m:
            word = m.group(0)
            end = m.end()
            if word in names and (i == 0 or type_text[i - 1] != '.'):
                return True
            k = end
            while k < n and type_text[k] in ' \t\n':
                k += 1
            if word in NOT_STORAGE and k < n and type_text[k] == '<':
                close = matching_angle(type_text, k)
                i = close + 1 if close > 0 else n
                continue
            i = end
            continue
        i += 1
    return False


# ---------------------------------------------------------------------------------------------
# The forms
# ---------------------------------------------------------------------------------------------
class Finding:
    def __init__(self, path, line, message, head=None):
        self.path, self.line, self.message = path, line, message
        # The line of the class head, whose accepting comment covers its members.
        self.head = head

    def __str__(self):
        return '{}:{}: {}'.format(self.path, self.line, self.message)


def template_uses(text, names, findings, path):
    """std containers, engine arrays and smart pointers whose element is a managed reference."""
    pattern = re.compile(r'\b(?:std\s*::\s*)?(' + '|'.join(sorted(set(CONTAINERS) | set(SMART_POINTERS), key=len, reverse=True))
                         + r')\s*<')
    for m in pattern.finditer(text):
        word = m.group(1)
        qualified = 'std' in text[m.start():m.start(1)]
        if word != 'dynamic_array' and not qualified:
            # An unqualified `list<` or `map<` may be anything; only std's own are known.
            continue
        if m.start() > 0 and text[m.start() - 1] in '.:' and not qualified:
            continue
        close = matching_angle(text, m.end() - 1)
        if close < 0:
            continue
        args = text[m.end():close]
        if ROOTED_ALLOCATORS.search(args) or not holds_ref(args, names):
            continue
        if word in SMART_POINTERS:
            findings.append(Finding(path, line_of(text, m.start()),
                                    'a managed reference in heap memory ({}<...>): the collector does not scan it; '
                                    'hold a Root<T> instead'.format(word)))
        else:
            findings.append(Finding(path, line_of(text, m.start()),
                                    'a managed reference in {}{}<...>: the collector does not scan its storage; '
                                    'use {} (Platform/Vantix/VantixRoot.h)'.format(
                                        'std::' if qualified else '', word, CONTAINERS[word])))


def new_refs(text, names, findings, path):
    for m in re.finditer(r'\bnew\s*(?:\([^)]*\)\s*)?((?:::)?(?:\w+::)*)(\w+)\b', text):
        if m.group(2) in names:
            findings.append(Finding(path, line_of(text, m.start()),
                                    'new {}: the collector does not scan plain heap memory; hold a Root<T> '
                                    '(or a RootedVector<T> for many)'.format(m.group(2))))


def thread_locals(text, names, findings, path):
    for m in re.finditer(r'\bthread_local\b([^;={]*)', text):
        if holds_ref(m.group(1), names):
            findings.append(Finding(path, line_of(text, m.start()),
                                    'a managed reference in a thread_local: the collector does not scan thread-local '
                                    'storage; use a static Root<T> (or a static RootedUnorderedMap keyed by thread)'))


def scope_kind(header):
    """What a '{' opens, from the text since the previous ';', '{' or '}'."""
    h = header.strip()
    if not h:
        return 'block'
    if re.search(r'\bnamespace\b[\w\s:]*$', h) or re.search(r'extern\s*"?\s*"?\s*$', h) or h.endswith('extern "C"'):
        return 'namespace'
    if re.search(r'\benum\b', h):
        return 'enum'
    # A class head: "struct X", "class X : public Y", "template<class T> struct X final".
    head = re.sub(r'^\s*template\s*<.*?>\s*', '', h, flags=re.S)
    head = re.sub(r'^\s*(?:public|private|protected)\s*:\s*', '', head)
    m = re.match(r'(?:(?:typedef|static|const|inline|alignas\s*\([^)]*\))\s+)*(struct|class|union)\b([^(=]*)$', head, flags=re.S)
    if m:
        return 'class'
    return 'block'


def class_members(text, names, findings, path):
    """Data members of native (not managed) classes and structs that hold a managed reference."""
    # Scopes: (kind, start of the body, managed?)
    stack = []
    statement_start = 0
    n = len(text)
    paren = 0
    m = SYNTAX.search(text, 0)
    while m:
        i = m.start()
        c = text[i]
        if c == '(':
            paren += 1
        elif c == ')':
            paren = max(0, paren - 1)
        elif c == '{':
            if paren:
                # A lambda body or brace initialiser inside a call: skip it whole.
                m = SYNTAX.search(text, skip_braces(text, i))
                continue
            header = text[statement_start:i]
            kind = scope_kind(header)
            if kind == 'block' and stack and stack[-1][0] == 'class' and not re.search(r'\)\s*[\w\s:&*<>,()]*$|\belse\s*$|\bdo\s*$|\btry\s*$', header.strip()) \
                    and re.search(r'\w\s*$|>\s*$|\]\s*$', header.strip()) and '(' not in strip_angles(header.split('=')[0]):
                # "Ref<T> member{...};" inside a class: a brace initialiser of a data member.
                member_check(text, header, statement_start, stack, names, findings, path)
                m = SYNTAX.search(text, skip_braces(text, i))
                continue
            if kind == 'class':
                body_end = find_close(text, i)
                managed = bool(MANAGED_CLASS.search(text, i, body_end if body_end > 0 else n))
                head = statement_start + (len(header) - len(header.lstrip()))
                stack.append(('class', i, managed, line_of(text, head)))
            else:
                stack.append((kind, i, False, 0))
            statement_start = i + 1
        elif c == '}':
            if stack:
                stack.pop()
            statement_start = i + 1
        elif c == ';' and not paren:
            if stack and stack[-1][0] == 'class':
                member_check(text, text[statement_start:i], statement_start, stack, names, findings, path)
            statement_start = i + 1
        elif c == ':' and not paren and stack and stack[-1][0] == 'class':
            # "public:" ends nothing, but keep access labels out of the next declaration.
            label = re.search(r'\b(public|private|protected)\s*$', text[statement_start:i])
            if label and (i + 1 >= n or text[i + 1] != ':'):
                statement_start = i + 1
        m = SYNTAX.search(text, i + 1)


SYNTAX = re.compile(r'[(){};:]')
BRACES = re.compile(r'[{}]')


def skip_braces(text, i):
    """The index after the '}' that closes the '{' at i."""
    depth = 0
    for m in BRACES.finditer(text, i):
        depth += 1 if m.group(0) == '{' else -1
        if depth == 0:
            return m.end()
    return len(text)


def find_close(text, i):
    end = skip_braces(text, i)
    return end - 1 if end <= len(text) and text[end - 1:end] == '}' else -1


def strip_angles(s):
    out = []
    depth = 0
    for k, c in enumerate(s):
        if c == '<' and not (k > 0 and s[k - 1] == '<') and not (k + 1 < len(s) and s[k + 1] == '<'):
            depth += 1
        elif c == '>' and depth:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return ''.join(out)


def member_check(text, decl, start, stack, names, findings, path):
    if not stack or stack[-1][0] != 'class' or stack[-1][2]:
        return
    d = decl.strip()
    if not d:
        return
    if re.match(r'(?:using|typedef|friend|static|template|enum|struct\s+\w+\s*$|class\s+\w+\s*$|VANTIX_|ZAVEL_)\b', d):
        return
    if re.search(r'\bstatic\b', d) and not re.search(r'\bthread_local\b', d):
        return  # a static member is a global: scanned
    left = re.split(r'=|\{', d, maxsplit=1)[0]
    if '(' in strip_angles(left):
        return  # a function (or a macro)
    if not holds_ref(left, names):
        return
    offset = start + (len(decl) - len(decl.lstrip()))
    findings.append(Finding(path, line_of(text, offset),
                            'a managed reference as a member of a native class or struct: the collector does not '
                            'scan it where the object lives on the heap; hold a Root<T> (or a RootedVector<T>)',
                            head=stack[-1][3]))


def check_text(source, path, names, text=None):
    text = strip_comments_and_strings(source) if text is None else text
    file_names = names - local_non_refs(text, names)
    findings = []
    template_uses(text, file_names, findings, path)
    new_refs(text, file_names, findings, path)
    thread_locals(text, file_names, findings, path)
    class_members(text, file_names, findings, path)
    lines = source.split('\n')
    kept = {}
    def accepted(line):
        here = lines[line - 1] if 0 < line <= len(lines) else ''
        above = lines[line - 2] if line >= 2 else ''
        return bool(ACCEPT.search(here) or (ACCEPT.search(above) and above.strip().startswith('//')))

    for f in findings:
        if accepted(f.line) or (f.head and accepted(f.head)):
            continue
        kept.setdefault(f.line, f)  # one finding per line
    return [kept[k] for k in sorted(kept)]


def source_files(root, folders):
    for top in folders:
        base = os.path.join(root, top)
        if not os.path.exists(base):
            continue
        if os.path.isfile(base):
            yield top
            continue
        for folder, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith('.'))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')


def read(root, rel):
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        return f.read()


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


class Tree:
    """The sources of the repository, read once, with the aliases each one declares."""

    def __init__(self, root):
        self.root = root
        self.cache = {}
        # The runtime's own aliases (StringRef, ListRef<T>...) are seen everywhere.
        self.runtime = []
        for rel in source_files(root, [RUNTIME_FOLDER]):
            if rel.endswith('.h') and '/Tests/' not in rel:
                self.runtime += self.entry(rel)[2]

    def resolve(self, rel, include):
        for candidate in (include, os.path.join(os.path.dirname(rel), include)):
            candidate = os.path.normpath(candidate).replace(os.sep, '/')
            if os.path.isfile(os.path.join(self.root, candidate)):
                return candidate
        return None

    def entry(self, rel):
        if rel not in self.cache:
            raw = read(self.root, rel)
            text = strip_comments_and_strings(raw)
            aliases = [(m.group(1), m.group(3)) for m in ALIAS.finditer(text)]
            aliases += [(m.group(2), m.group(1)) for m in TYPEDEF.finditer(text)]
            includes = [r for r in (self.resolve(rel, i) for i in INCLUDE.findall(raw)) if r]
            self.cache[rel] = (raw, text, aliases, includes)
        return self.cache[rel]

    def ref_names(self, rel):
        """Ref and the aliases of it that this file and the headers it includes declare."""
        seen = set()
        todo = [rel]
        aliases = []
        while todo:
            r = todo.pop()
            if r in seen:
                continue
            seen.add(r)
            _, _, own, includes = self.entry(r)
            aliases += own
            todo += includes
        aliases += self.runtime
        names = {'Ref'}
        changed = True
        while changed:
            changed = False
            for name, target in aliases:
                if target in names and name not in names:
                    names.add(name)
                    changed = True
        return names


def check(root, folders=DEFAULT_FOLDERS):
    tree = Tree(root)
    findings = []
    for rel in source_files(root, folders):
        raw, text, _, _ = tree.entry(rel)
        findings += check_text(raw, rel, tree.ref_names(rel), text)
    return findings


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('folders', nargs='*', default=list(DEFAULT_FOLDERS))
    args = parser.parse_args(argv)
    findings = check(args.root, args.folders)
    for f in findings:
        print(f)
    if findings:
        print('{} managed reference(s) the collector cannot see (rooted forms: Platform/Vantix/README.md)'.format(
            len(findings)), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
