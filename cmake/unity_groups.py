#!/usr/bin/env python3
"""Puts a target's sources into jumbo batches that compile as they do alone.

Several sources compiled as one text see each other's file-scope names, using-directives and
macros. Two functions of internal linkage with one name and different parameters would quietly
become overloads, and a macro or using-directive left by one file could change what a later file
means. So a batch never holds two files that give one name internal linkage (static, or in an
anonymous namespace), nor a file that gives a name internal linkage with one that names it (that
file may mean a header's entity of the name, and would see both); files only share a batch with
files of the same file-scope using-declarations; a file with a using-directive (other than for
literal suffixes) compiles alone, since the namespace it opens may hold a name that a header of
another file of the batch declares too; and a file that leaves a macro defined compiles alone.

  unity_groups.py --batch N --out FILE sources...
      writes "source|group" lines (group "" = compiled alone) for CMake to read.
  unity_groups.py --check FILE --stamp STAMP
      reads the batches written by --out and fails when a batch now holds a clash (a file was
      edited since CMake ran); it touches FILE so that the next build runs CMake again and
      puts the files apart.
"""
import argparse
import os
import re
import sys
import zlib

_TOKEN = re.compile(r'[A-Za-z_]\w*|::|\S')
_KEYWORDS = {
    'const', 'constexpr', 'static', 'inline', 'unsigned', 'signed', 'volatile', 'extern', 'thread_local',
    'struct', 'class', 'enum', 'union', 'typename', 'template', 'operator', 'auto', 'void', 'int', 'char',
    'bool', 'float', 'double', 'long', 'short', 'noexcept', 'override', 'final', 'return', 'decltype',
    'alignas', 'mutable', 'virtual', 'explicit', 'friend', 'using', 'typedef', 'namespace', 'new', 'delete',
    'sizeof', 'alignof', 'true', 'false', 'nullptr', 'this', 'if', 'else', 'for', 'while', 'do', 'switch',
    'case', 'default', 'break', 'continue', 'goto', 'try', 'catch', 'throw', 'public', 'private',
    'protected', 'static_assert', 'constinit', 'consteval', 'requires', 'concept',
}


def _strip(text):
    """The text without comments, string and character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '/' and i + 1 < n and text[i + 1] == '/':
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif c == '/' and i + 1 < n and text[i + 1] == '*':
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            k = text.find('(', i + 2)
            delim = ')' + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append('""' + '\n' * text.count('\n', i, j))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append('""')
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def scan(path):
    """(internal names, using-directives at file scope, leaks a macro, names used) of one source."""
    with open(path, encoding='utf-8', errors='replace') as f:
        text = _strip(f.read()).replace('\\\n', ' ')
    code_lines = []
    defined, undefined = set(), set()
    for line in text.split('\n'):
        s = line.strip()
        if s.startswith('#'):
            m = re.match(r'#\s*(define|undef)\s+(\w+)', s)
            if m:
                (defined if m.group(1) == 'define' else undefined).add(m.group(2))
            code_lines.append('')
        else:
            code_lines.append(line)
    code = '\n'.join(code_lines)
    tokens = _TOKEN.findall(code)

    names, usings = set(), set()
    stack = []            # 'ns', 'anon' or 'other' for each open brace
    stmt = []
    pending = None        # kind of the next '{' when a namespace head was read
    for t in tokens:
        at_file_scope = all(k != 'other' for k in stack)
        if t == '{':
            if pending is None and at_file_scope:
                _declared(stmt, 'anon' in stack, names)
            stack.append(pending or 'other')
            pending = None
            stmt = []
        elif t == '}':
            if stack:
                stack.pop()
            stmt = []
        elif t == ';':
            if at_file_scope:
                # Using-directives and using-declarations at any namespace level reach the files
                # after this one (an anonymous namespace's through its implicit directive).
                if stmt[:2] == ['using', 'namespace']:
                    usings.add(''.join(stmt[2:]))
                elif stmt[:1] == ['using'] and '=' not in stmt:
                    usings.add('using ' + ''.join(stmt[1:]))
                else:
                    _declared(stmt, 'anon' in stack, names)
            stmt = []
        else:
            if at_file_scope and t == 'namespace' and (not stmt or stmt[-1] not in ('using', '=')):
                stmt = _without_macro_calls(stmt)
                if not stmt:
                    pending = 'anon'
            elif pending == 'anon' and t not in ('::', 'inline') and stmt and stmt[-1] in ('namespace', '::', 'inline'):
                pending = 'ns'
            if t == '=' and pending:
                pending = None      # namespace alias
            stmt.append(t)
    mentions = {t for t in tokens if (t[0].isalpha() or t[0] == '_') and t not in _KEYWORDS}
    return names, usings, bool(defined - undefined), mentions


def _without_macro_calls(stmt):
    """The statement without the macro calls (NAME(...) with no semicolon) in front of it."""
    while len(stmt) > 1 and re.match(r'^[A-Z][A-Z0-9_]*$', stmt[0]) and stmt[1] == '(':
        depth = 0
        for i, t in enumerate(stmt):
            if t == '(':
                depth += 1
            elif t == ')':
                depth -= 1
                if depth == 0:
                    break
        if depth != 0:
            break
        stmt = stmt[i + 1:]
    return stmt


def _declared(stmt, in_anon, names):
    """Adds the name a file-scope statement gives internal linkage, if it does."""
    stmt = _without_macro_calls(stmt)   # macro calls (TEST(...), ...) declare no name here
    if not stmt or stmt[0] in ('namespace', 'extern'):
        return
    internal = in_anon or 'static' in stmt
    if not internal or stmt[0] == 'static_assert':
        return
    if 'operator' in stmt:
        i = stmt.index('operator')
        names.add('operator' + ''.join(stmt[i + 1:i + 2]))
        return
    for kw in ('struct', 'class', 'enum', 'union'):
        if kw in stmt[:4] and '(' not in stmt:
            rest = [t for t in stmt[stmt.index(kw) + 1:] if t != 'class']
            if rest and re.match(r'[A-Za-z_]', rest[0]):
                names.add(rest[0])
            return
    if stmt[0] == 'using' and len(stmt) > 2 and stmt[2] == '=':
        names.add(stmt[1])
        return
    # Function: the identifier before the first '(' at depth 0; variable: before '=', '[' or the end.
    depth = 0
    last = None
    for i, t in enumerate(stmt):
        if t == '<':
            depth += 1
        elif t == '>':
            depth = max(0, depth - 1)
        elif depth == 0 and t in ('(', '=', '[', ':') and last:
            break
        if re.match(r'[A-Za-z_]\w*$', t) and t not in _KEYWORDS and (i == 0 or stmt[i - 1] != '::'):
            last = t
    if last:
        names.add(last)


# Namespaces of literal suffixes only: a directive for them brings no name another file could mean.
_HARMLESS_DIRECTIVES = {'std::literals', 'std::chrono_literals', 'std::string_literals', 'std::string_view_literals',
                        'std::literals::chrono_literals', 'std::literals::string_literals'}


def _opens_namespace(usings):
    """True when a using-directive brings in names that a header included by another file of the
    batch may also declare: ambiguous there, or a better overload quietly chosen."""
    return any(not u.startswith('using ') and u not in _HARMLESS_DIRECTIVES for u in usings)


def group(sources, batch):
    result = {}
    buckets = {}
    for src in sorted(sources):
        if not src.endswith(('.cpp', '.cc', '.cxx')):
            result[src] = ''
            continue
        names, usings, leaks, mentions = scan(src)
        if leaks or _opens_namespace(usings):
            result[src] = ''
            continue
        key = tuple(sorted(usings))
        buckets.setdefault(key, []).append((src, names, mentions))
    for usings, files in sorted(buckets.items()):
        label = 'u%08x' % zlib.crc32(repr(usings).encode())
        open_batches = []     # [members, internal names, mentioned names]
        for src, names, mentions in files:
            target = None
            for b in open_batches:
                if len(b[0]) < batch and not (b[1] & (names | mentions)) and not (names & b[2]):
                    target = b
                    break
            if target is None:
                target = [[], set(), set()]
                open_batches.append(target)
            target[0].append(src)
            target[1] |= names
            target[2] |= mentions
        for b in open_batches:
            if len(b[0]) == 1:
                result[b[0][0]] = ''
        multi = [b for b in open_batches if len(b[0]) > 1]
        for i, b in enumerate(multi):
            gid = '%s_%d' % (label, i)
            for src in b[0]:
                result[src] = gid
    return result


def check(listing):
    batches = {}
    with open(listing) as f:
        for line in f:
            src, _, gid = line.rstrip('\n').rpartition('|')
            if gid and os.path.exists(src):
                batches.setdefault(gid, []).append(src)
    bad = []
    for gid, files in batches.items():
        seen = {}
        said = {}
        usings = None
        for src in files:
            names, u, leaks, mentions = scan(src)
            if leaks:
                bad.append('%s now leaves a macro defined' % src)
            if _opens_namespace(u):
                bad.append('%s now has a using-directive' % src)
            if usings is not None and u != usings:
                bad.append('%s now has other file-scope using-directives than its batch' % src)
            usings = u
            for name in sorted(names):
                if name in seen:
                    bad.append('%s and %s both give "%s" internal linkage' % (seen[name], src, name))
                elif name in said:
                    bad.append('%s gives "%s" internal linkage and %s names it' % (src, name, said[name]))
            for name in sorted(mentions - names):
                if name in seen and name not in said:
                    bad.append('%s gives "%s" internal linkage and %s names it' % (seen[name], name, src))
            for name in names:
                seen.setdefault(name, src)
            for name in mentions:
                said.setdefault(name, src)
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--batch', type=int, default=8)
    ap.add_argument('--out')
    ap.add_argument('--check')
    ap.add_argument('--stamp')
    ap.add_argument('sources', nargs='*')
    a = ap.parse_args()
    if a.check:
        bad = check(a.check)
        if bad:
            sys.stderr.write('error: a jumbo batch no longer compiles as its files do alone:\n')
            for b in bad:
                sys.stderr.write('  %s\n' % b)
            sys.stderr.write('CMake puts the files apart when it runs again (the next build runs it).\n')
            os.utime(a.check, None)
            return 1
        with open(a.stamp, 'w'):
            pass
        return 0
    result = group(a.sources, a.batch)
    text = ''.join('%s|%s\n' % (s, result.get(s, '')) for s in sorted(a.sources))
    old = None
    if os.path.exists(a.out):
        with open(a.out) as f:
            old = f.read()
    if old != text:
        with open(a.out, 'w') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
