#!/usr/bin/env python3
"""The longest functions of the C++ sources below the folders given.

Usage: scripts/function_lengths.py [--top N] DIR...

A function's length is its lines from the line of its opening brace to the
line of its closing brace, found by matching braces after comments and
string and character literals are blanked out. A brace opens a function
when what stands before it reads as a function head (a name, a parameter
list, qualifiers, a constructor's initialisers); lambdas and the like inside
a function count as part of it. A rough count, for finding where to split.
"""
import os
import re
import sys

KEYWORDS = {'if', 'for', 'while', 'switch', 'catch', 'do', 'else', 'return', 'namespace', 'class', 'struct',
            'enum', 'union', 'sizeof', 'alignof', 'decltype'}
HEAD = re.compile(r'([A-Za-z_~][\w:~<>]*)\s*\(([^;{}()]|\([^;{}()]*\))*\)\s*'
                  r'(const|noexcept|override|final|mutable|->\s*[\w:<>&* ]+|\s)*(:[^;{}]*)?$')


def blank(src):
    """src with comments and literals blanked, its newlines kept."""
    out, i, n = [], 0, len(src)
    while i < n:
        if src.startswith('//', i):
            j = src.find('\n', i)
            i = n if j < 0 else j
        elif src.startswith('/*', i):
            j = src.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * src.count('\n', i, j))
            i = j
        elif src[i] in '"\'':
            q, j = src[i], i + 1
            while j < n and src[j] != q:
                j += 2 if src[j] == '\\' else 1
            out.append(q + q)
            i = j + 1
        else:
            out.append(src[i])
            i += 1
    return ''.join(out)


def functions(path):
    with open(path, errors='replace') as f:
        s = blank(f.read())
    found, stack = [], []  # stack: (is a function, name, line of its brace)
    for m in re.finditer(r'[{}]', s):
        line = s.count('\n', 0, m.start()) + 1
        if m.group() == '{':
            head = HEAD.search(s[max(0, m.start() - 400):m.start()])
            inside = any(f for f, _, _ in stack)
            name = head.group(1) if head else ''
            is_function = head is not None and not inside and name.split('::')[-1] not in KEYWORDS
            stack.append((is_function, name, line))
        elif stack:
            is_function, name, first = stack.pop()
            if is_function:
                found.append((line - first + 1, name, path, first))
    return found


def main(argv):
    top = 10
    if len(argv) > 1 and argv[0] == '--top':
        top, argv = int(argv[1]), argv[2:]
    if not argv:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    found = []
    for root in argv:
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if name.endswith(('.cpp', '.h')):
                    found += functions(os.path.join(folder, name))
    found.sort(key=lambda f: (-f[0], f[2], f[3]))
    for length, name, path, line in found[:top]:
        print(f'{length:4d}  {name}  {path}:{line}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
