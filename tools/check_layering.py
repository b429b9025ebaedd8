#!/usr/bin/env python3
"""Checks the layering of the source tree.

1. Every #include "folder/..." from one subsystem folder into another must be an
   edge of the table below (what each folder may depend on). A sub-folder with a
   row of its own ("ui/render") is a folder of its own: its files are not scanned
   as the parent's, and an include into it is an edge to it. Folders that do not
   exist yet are simply not scanned; the table already holds them.
2. No subsystem folder includes tests/, tools/, bench/ or fuzz/.
3. No file of the pure library (dl_pure, which also builds on Linux) includes a
   Windows header or a header of OpenSSL (the native publishing tool's crypto
   backend, which lives in dl_native beside dl_pure), directly or through the
   project headers it includes.

Usage: check_layering.py SOURCE_ROOT [PURE_SOURCES_FILE]

PURE_SOURCES_FILE lists the sources of dl_pure, one path a line (the build writes
it); without it check 3 is skipped. Exits 1 and prints every violation when one is
found.
"""

import os
import re
import sys

# Foundations that every other subsystem may use: errors, cancellation and handle
# ownership (core/), and text encodings, comparisons and formatting (text/).
FOUNDATIONS = {"core", "text"}

# What each subsystem folder may include besides itself and the foundations.
MAY_DEPEND_ON = {
    "core": set(),
    "text": set(),
    "json": set(),
    "fs": set(),
    "crypto": {"fs"},
    "url": set(),
    # The id rules (release_id.h) are shared with the manifest.
    "settings": {"json", "fs", "crypto", "url", "trust", "release"},
    # A pointer names its manifest and uses the same id rules.
    "trust": {"json", "crypto", "release"},
    "release": {"json", "fs", "crypto"},
    "net": {"json", "url"},
    # See ALLOWED_FILES for the net/ headers that both HTTP clients share.
    "sources": {"fs", "url", "release"},
    "engine": {"json", "fs", "crypto", "trust", "release", "sources"},
    "account": {"json", "fs", "crypto", "url", "net"},
    "launch": {"json", "fs", "release", "net", "engine"},
    # The installed manifest vouches for the setup only through the signed release
    # pointer stored with it, verified with the release trust.
    "eac": {"json", "fs", "crypto", "trust", "release", "engine"},
    # The feed comes through a release source named by the launcher settings.
    "news": {"json", "url", "trust", "release", "sources", "settings"},
    "status": {"json", "url", "net"},
    "selfupdate": {"settings", "json", "fs", "crypto", "url", "trust", "release",
                   "sources", "engine"},
    "gamesettings": {"fs", "settings", "json"},
    # The user interface, by area. The pure rules of the launcher window (texts,
    # button rules, layout arithmetic) and the DIP geometry everything draws in.
    "ui/rules": {"settings", "url", "account"},
    # The renderer and widgets draw in the DIP geometry of ui/rules; they know no
    # window of the launcher.
    "ui/render": {"ui/rules"},
    "ui/accessibility": {"ui/rules"},
    # The dialog shows the game's settings file in the update texts' wording; its
    # screenshot mode finds that file through the launcher settings.
    "ui/settings_dialog": {"ui/rules", "ui/render", "ui/accessibility", "gamesettings",
                           "settings", "fs"},
    # The launcher window drives every subsystem.
    "ui/window": {"ui/rules", "ui/render", "ui/accessibility", "ui/settings_dialog",
                  "settings", "json", "fs", "crypto", "url", "trust", "release", "net",
                  "sources", "engine", "account", "launch", "eac", "news", "status",
                  "selfupdate", "gamesettings", "resources"},
    # The entry point runs the swap, the headless self-update and the window.
    "app": {"settings", "fs", "launch", "selfupdate", "ui/window", "ui/settings_dialog",
            "resources"},
    "resources": set(),
}

# Single headers a folder may include outside its table row: (folder, header).
ALLOWED_FILES = {
    # One blocking WinHTTP request and one request watchdog (deadline, start and
    # stall limits) serve both HTTP clients; each client keeps its own session.
    ("sources", "net/blocking_request.h"),
    ("sources", "net/request_watchdog.h"),
}

NEVER_INCLUDED = {"tests", "tools", "bench", "fuzz"}

# Windows SDK and Windows-only C runtime headers, by name (case-insensitive).
WINDOWS_HEADER = re.compile(
    r"^(windows|windef|winbase|winuser|wingdi|winnt|winreg|winerror|winsock2?|ws2\w*|"
    r"winhttp|wininet|wincrypt|bcrypt|ncrypt|dpapi|wintrust|softpub|mscat|shellapi|"
    r"shlobj\w*|shlwapi|shobjidl\w*|knownfolders|objbase|ole2|oleauto|objidl|combaseapi|"
    r"unknwn|propvarutil|propkey|d2d1\w*|dwrite\w*|wincodec|dxgi\w*|d3d\w*|dcomp|dwmapi|"
    r"uiautomation\w*|oleacc|commctrl|sddl|aclapi|accctrl|securitybaseapi|tlhelp32|psapi|"
    r"userenv|wtsapi32|processthreadsapi|synchapi|fileapi|handleapi|errhandlingapi|"
    r"ntstatus|winternl|winioctl|versionhelpers|io|direct|process|conio|tchar|wrl|"
    r"wrl/\w+|wil/\w+|atlbase|comdef|comip|comutil|mmsystem|timeapi)\.h$",
    re.IGNORECASE)

# The platform libraries of the native Linux build: only dl_native may use them.
NATIVE_PLATFORM_HEADER = re.compile(r"^openssl/", re.IGNORECASE)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")


def includes(path):
    """Returns the (kind, name, line) of every #include of the file."""
    with open(path, encoding="utf-8", errors="replace") as file:
        text = file.read()
    found = []
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        found.append((match.group(1), match.group(2), line))
    return found


def folder_of(included):
    """Returns the folder of the table that an include path names, or None."""
    parts = included.split("/")[:-1]
    for length in range(len(parts), 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in MAY_DEPEND_ON:
            return candidate
    return parts[0] if parts else None


def check_edges(root):
    problems = []
    for folder in sorted(MAY_DEPEND_ON):
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            continue  # a folder that is still to come
        allowed = MAY_DEPEND_ON[folder] | FOUNDATIONS | {folder}
        for base, subfolders, names in os.walk(directory):
            # A sub-folder with its own row is checked as that folder.
            subfolders[:] = [s for s in subfolders
                             if os.path.relpath(os.path.join(base, s), root).replace(os.sep, "/")
                             not in MAY_DEPEND_ON]
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(base, name)
                relative = os.path.relpath(path, root)
                for kind, included, line in includes(path):
                    if kind != '"' or "/" not in included:
                        continue
                    target = folder_of(included)
                    where = f"{relative}:{line}: includes \"{included}\""
                    if target in NEVER_INCLUDED:
                        problems.append(f"{where}: {folder}/ may not include {target}/")
                    elif (target in MAY_DEPEND_ON and target not in allowed
                          and (folder, included) not in ALLOWED_FILES):
                        may = ", ".join(sorted(allowed - {folder})) or "nothing"
                        problems.append(
                            f"{where}: {folder}/ may not depend on {target}/ (it may use: {may})")
    return problems


def resolve(root, including_file, name):
    """Returns the project file a quoted include names, or None (a system header)."""
    for candidate in (os.path.join(os.path.dirname(including_file), name),
                      os.path.join(root, name)):
        if os.path.isfile(candidate):
            return os.path.normpath(candidate)
    return None


def check_pure(root, pure_sources):
    problems = []
    seen = set()
    # Each file is looked at once, remembering how it was reached for the message.
    pending = [(os.path.normpath(path), []) for path in pure_sources]
    while pending:
        path, chain = pending.pop()
        if path in seen or not os.path.isfile(path):
            continue
        seen.add(path)
        relative = os.path.relpath(path, root)
        for kind, included, line in includes(path):
            if WINDOWS_HEADER.match(included) or NATIVE_PLATFORM_HEADER.match(included):
                via = "".join(f" (included from {c})" for c in reversed(chain))
                problems.append(f"{relative}:{line}: the pure library includes <{included}>{via}")
            elif kind == '"':
                target = resolve(root, path, included)
                if target is not None:
                    pending.append((target, chain + [relative]))
    return problems, len(seen)


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: check_layering.py SOURCE_ROOT [PURE_SOURCES_FILE]", file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    problems = check_edges(root)
    checked_pure = 0
    if len(argv) == 3:
        with open(argv[2], encoding="utf-8") as file:
            sources = [line.strip() for line in file if line.strip()]
        sources = [s if os.path.isabs(s) else os.path.join(root, s) for s in sources]
        pure_problems, checked_pure = check_pure(root, sources)
        problems += pure_problems
    present = [f for f in MAY_DEPEND_ON if os.path.isdir(os.path.join(root, f))]
    for problem in problems:
        print(problem)
    print(f"layering: {len(present)} of {len(MAY_DEPEND_ON)} folders present, "
          f"{checked_pure} files of the pure library checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
