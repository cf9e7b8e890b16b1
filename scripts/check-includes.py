#!/usr/bin/env python3
"""The include rules of the tree: which folder may include which.

Each library folder may include its own headers and those of the folders
it lies above; the engine's components form a ladder of their own
(engine/README.md); the window folders form a ladder (gui < storage < runs <
sets < recovery < shell), so a window may open only the windows below it (a higher
window is reached through the roads of gui/WindowRoads.h). A folder's
tests may also include the shared test support (testing/) and
start a real agent (agentless/). An include
that breaks a rule is printed with its file and line, and the exit code
is 1, which fails the build.

The map of the tree for newcomers (docs/layout.md) must name every top
folder: a folder added without a word there fails the check too.

Usage: check-includes.py [SOURCE_ROOT]
"""
import os
import re
import sys

BASE = ['platform/win32']
ENGINE = BASE + ['util', 'engine']

# The engine's components, lowest first (engine/README.md): each may include
# those it names. A component's tests may set up their cases with any part
# of the engine.
ENGINE_BASE = BASE + ['util', 'engine/base']
ENGINE_COMPONENTS = {
    'engine/base': BASE + ['util'],
    'engine/archive': ENGINE_BASE,
    'engine/catalog': ENGINE_BASE,
    'engine/devices': ENGINE_BASE,
    'engine/registry': ENGINE_BASE,
    'engine/schedule': ENGINE_BASE,
    'engine/agentclient': ENGINE_BASE,
    'engine/keys': ENGINE_BASE + ['engine/archive'],
    'engine/http': ENGINE_BASE + ['engine/archive'],
    'engine/storages': ENGINE_BASE + ['engine/archive', 'engine/catalog', 'engine/devices', 'engine/keys'],
    'engine/patch': ENGINE_BASE + ['engine/archive', 'engine/catalog'],
    'engine/restore': ENGINE_BASE + ['engine/archive', 'engine/catalog', 'engine/keys'],
    'engine/core': ENGINE_BASE + ['engine/archive', 'engine/catalog', 'engine/devices', 'engine/keys',
                                  'engine/registry', 'engine/schedule', 'engine/agentclient', 'engine/storages',
                                  'engine/patch', 'engine/restore'],
}
ENGINE_COMPONENTS['engine/rescue'] = ENGINE_COMPONENTS['engine/core'] + ['engine/core']
ENGINE_COMPONENTS['engine/sync'] = ENGINE_COMPONENTS['engine/rescue'] + ['engine/rescue']
ENGINE_COMPONENTS['engine/cdp'] = ENGINE_COMPONENTS['engine/core'] + ['engine/core']
WINDOWS = ENGINE + ['platform/ui', 'resources']

# folder: the folders (besides itself) its files may include.
ALLOWED = {
    'platform/win32': [],
    'platform/mapi': BASE,
    'platform/ui': BASE,
    'platform/snapshot': BASE,
    'util': BASE,
    **ENGINE_COMPONENTS,
    'gui': WINDOWS,
    'storage': WINDOWS + ['gui'],
    'runs': WINDOWS + ['gui', 'storage'],
    'sets': WINDOWS + ['gui', 'storage', 'runs'],
    'recovery': WINDOWS + ['gui', 'storage', 'runs', 'sets'],
    'shell': WINDOWS + ['gui', 'storage', 'runs', 'sets', 'recovery'],
    'agentless': ENGINE[:-1] + ['platform/snapshot'],
    'exchange': BASE + ['util', 'platform/mapi'],
    'tools': WINDOWS + ['gui'],
    # The picture program draws every window of the product, those of the
    # companion programs among them.
    'shell/pictures': WINDOWS + ['gui', 'storage', 'runs', 'sets', 'recovery', 'shell', 'tools'],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def allows(allowed, target):
    """Whether a folder allowed to include `allowed` may include `target`
    ("engine" stands for every component of the engine)."""
    return any(target == a or target.startswith(a + '/') for a in allowed)


def folder_of(path):
    """The rule folder a path of the tree belongs to, or None."""
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if path == folder or path.startswith(folder + '/'):
            return folder
    return None


def unmapped_folders(root):
    """The top folders of the tree that docs/layout.md does not name (as
    `folder/`); the build's own output and hidden folders aside."""
    try:
        with open(os.path.join(root, 'docs', 'layout.md'), encoding='utf-8') as page:
            text = page.read()
    except OSError:
        text = ''
    return sorted(name for name in os.listdir(root)
                  if os.path.isdir(os.path.join(root, name)) and not name.startswith('.')
                  and name != 'build' and f'`{name}/`' not in text)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    broken = [f'docs/layout.md: the folder {name}/ is not on the map of the tree' for name in unmapped_folders(root)]
    for folder in ALLOWED:
        top = os.path.join(root, folder)
        for directory, _, files in os.walk(top):
            relative_dir = os.path.relpath(directory, root)
            is_test = '/tests' in '/' + relative_dir + '/' or '/fuzz' in '/' + relative_dir + '/'
            # A deeper folder that has rules of its own is checked as itself.
            if folder_of(relative_dir) != folder:
                continue
            for name in files:
                if not name.endswith(('.h', '.cpp', '.inc')):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding='utf-8', errors='replace') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or '/' not in match.group(1):
                            continue
                        target = folder_of(match.group(1))
                        if target is None or target == folder or allows(ALLOWED[folder], target):
                            continue
                        # Tests may use the shared test support, and start a
                        # real agent as their peer.
                        if is_test and target in ('testing', 'agentless'):
                            continue
                        if is_test and folder.startswith('engine/') and target.startswith('engine/'):
                            continue
                        broken.append(f'{os.path.relpath(path, root)}:{number}: {folder} may not include {match.group(1)}')
    for line in broken:
        print(line)
    if broken:
        print(f'{len(broken)} line(s) break the rules of the tree (scripts/check-includes.py).')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
