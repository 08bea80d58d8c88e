#!/usr/bin/env python3
"""Fails when code below the player, or the engine below the shell, reaches up into it.

The player (start-up and the loop driver) sits on top of the engine: the engine services, the
rendering and the feature modules never include "Runtime/Player/..." nor link zavel_Player. Only
the folders that sit above the player may: the shell, the tools, benchmarks, fuzz targets and the
managed API's tests, which drive whole frames.

The shell (Classes/) sits on top of the whole engine: no code under Runtime/ includes "Classes/..."
nor links zavel_Classes; the shell hands the engine what it provides (the HTTP transport, ...)
through hooks at start-up. A module's tests (Runtime/<Module>/Tests/) may drive the real shell.

Usage: check_layering.py [--root DIR]; prints one line per offending include and exits 1.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.cxx', '.mm', '.inl')
# Folders (relative to the root) whose code may include the player; the managed API's test
# programs (Managed/*/Tests) may link it too.
ABOVE_THE_PLAYER = (
    'Runtime/Player/',
    'Classes/',
    'tools/',
    'Benchmarks/',
    'Fuzz/',
    'Managed/ZavelEngine/Tests/',
)
SKIPPED_DIRS = {'.git', 'build', 'artifacts'}
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*[<"](Runtime/Player/[^>"]*)[>"]')
LINK = re.compile(r'\bzavel_Player\b')
SHELL_INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*[<"](Classes/[^>"]*)[>"]')
SHELL_LINK = re.compile(r'\bzavel_Classes\b')


def allowed(rel):
    return rel.startswith(ABOVE_THE_PLAYER)


def below_the_shell(rel):
    return rel.startswith('Runtime/') and '/Tests/' not in rel


def test_link_spans(text):
    """The spans of `target_link_libraries(<name>_tests ...)` commands in a CMake file."""
    spans = []
    for m in re.finditer(r'\btarget_link_libraries\s*\(\s*(\w+)', text):
        end = text.find(')', m.end())
        if m.group(1).endswith('_tests'):
            spans.append((m.start(), len(text) if end < 0 else end))
    return spans


def walk(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith('.'))
        for name in sorted(files):
            yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')


def scan(rel, text, include, link, what_include, what_link, test_spans):
    name = rel.rsplit('/', 1)[-1]
    if name.endswith(SOURCE_SUFFIXES):
        pattern, what = include, what_include
    elif name == 'CMakeLists.txt' or name.endswith('.cmake'):
        pattern, what = link, what_link
    else:
        return []
    spans = test_link_spans(text) if pattern is link and test_spans else []
    problems = []
    offset = 0
    for number, line in enumerate(text.split('\n'), 1):
        code = line if pattern is include else line.split('#', 1)[0]
        m = pattern.search(code)
        if m and not any(a <= offset + m.start() < b for a, b in spans):
            problems.append('{}:{}: {}'.format(rel, number, what.format(m.group(m.lastindex or 0))))
        offset += len(line) + 1
    return problems


def check(root):
    """Every include of the player (or the shell), and every link to it, from a folder below it."""
    problems = []
    for rel in walk(root):
        name = rel.rsplit('/', 1)[-1]
        if not (name.endswith(SOURCE_SUFFIXES) or name == 'CMakeLists.txt' or name.endswith('.cmake')):
            continue
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            text = f.read()
        if not allowed(rel):
            problems += scan(rel, text, INCLUDE, LINK, 'includes the player ({})', 'links the player ({})', rel.startswith('Managed/'))
        if below_the_shell(rel):
            problems += scan(rel, text, SHELL_INCLUDE, SHELL_LINK, 'includes the shell ({})', 'links the shell ({})', True)
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args(argv)
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print('Runtime/Player is the top of the engine and Classes/ sits above it: move what these need '
              'into Runtime/EngineServices (or another module below), or let the shell hand it over '
              'through a hook at start-up.', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
