#!/usr/bin/env python3
"""Checks the formatting of every C++ file and runs clang-tidy over the launcher.

    tools/lint.py [--jobs N] [--no-cache] BUILD_DIR

1. clang-format --dry-run --Werror (the repository's .clang-format) over every C++
   file of the repository (git ls-files; build folders are never looked at).
2. clang-tidy-14 (the repository's .clang-tidy) over every source of the subsystem
   folders that BUILD_DIR/compile_commands.json compiles. For the Windows build
   (MinGW-w64 g++) the sources are parsed by clang for x86_64-w64-windows-gnu with
   the MinGW headers and MinGW's libstdc++, so the Windows layers are checked too.

The checks named in WarningsAsErrors fail the run; the other enabled checks are
printed as advice. A warning in a header is printed once, not once per source.
Results are kept in BUILD_DIR/lint-cache, keyed by the source, its compile command,
every project header, .clang-tidy and the clang-tidy version, so an unchanged tree
is checked again in a moment. Exits 1 when formatting or an error check fails.
"""

import argparse
import concurrent.futures
import glob
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUBSYSTEMS = ("app", "settings", "core", "text", "json", "fs", "crypto", "url", "trust",
              "release", "net", "sources", "engine", "account", "launch", "eac", "news",
              "status", "selfupdate", "gamesettings", "ui", "resources")
CPP_SUFFIXES = (".cpp", ".h", ".cc", ".hpp")
CLANG_FORMAT = "clang-format-14"
CLANG_TIDY = "clang-tidy-14"
DIAGNOSTIC = re.compile(r"^(?P<where>\S+:\d+:\d+): (?P<kind>warning|error): (?P<text>.*?)"
                        r"(?: \[(?P<check>[\w.,-]+)\])?$")


def tracked_cpp_files():
    try:
        names = subprocess.run(["git", "ls-files"], cwd=ROOT, check=True, capture_output=True,
                               text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        names = []
        for base, dirs, files in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            names += [os.path.relpath(os.path.join(base, f), ROOT) for f in files]
    return sorted(n for n in names if n.endswith(CPP_SUFFIXES) and not n.startswith("build/"))


def check_format(files):
    failing = []
    for start in range(0, len(files), 50):
        batch = files[start:start + 50]
        result = subprocess.run([CLANG_FORMAT, "--dry-run", "--Werror", *batch], cwd=ROOT,
                                capture_output=True, text=True)
        if result.returncode != 0:
            failing += sorted({line.split(":", 1)[0] for line in result.stderr.splitlines()
                               if ": error: code should be clang-formatted" in line})
    for name in failing:
        print(f"{name}: not formatted (run: clang-format -i {name})")
    print(f"clang-format: {len(files)} files, {len(failing)} not formatted")
    return not failing


def mingw_arguments(compiler):
    """Returns the clang arguments that parse as the MinGW-w64 g++ compiles."""
    result = subprocess.run([compiler, "-xc++", "-E", "-v", os.devnull], capture_output=True,
                            text=True)
    lines = result.stderr.splitlines()
    try:
        first = lines.index("#include <...> search starts here:") + 1
        last = lines.index("End of search list.")
    except ValueError:
        return None
    # Only libstdc++'s folders: clang keeps its own intrinsics and finds the MinGW C
    # headers by itself for this target.
    cxx = [os.path.normpath(line.strip()) for line in lines[first:last] if "/c++" in line]
    return (["--target=x86_64-w64-windows-gnu", "-nostdinc++"] +
            [f"-isystem{folder}" for folder in cxx])


def sources_to_check(build):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    chosen = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, ROOT)
        if (relative.split(os.sep, 1)[0] in SUBSYSTEMS and relative.endswith((".cpp", ".cc"))
                and relative not in chosen):
            chosen[relative] = entry
    return chosen


def cache_salt(build):
    digest = hashlib.sha256()
    version = subprocess.run([CLANG_TIDY, "--version"], capture_output=True, text=True).stdout
    digest.update(version.encode())
    with open(os.path.join(ROOT, ".clang-tidy"), "rb") as file:
        digest.update(file.read())
    headers = []
    for folder in SUBSYSTEMS:
        headers += glob.glob(os.path.join(ROOT, folder, "**", "*.h"), recursive=True)
    headers += glob.glob(os.path.join(build, "generated", "*.h"))
    for header in sorted(headers):
        digest.update(header.encode())
        with open(header, "rb") as file:
            digest.update(hashlib.sha256(file.read()).digest())
    return digest.hexdigest()


def run_tidy(build, relative, entry, extra, salt, cache):
    command = entry.get("command") or shlex.join(entry["arguments"])
    with open(os.path.join(ROOT, relative), "rb") as file:
        key = hashlib.sha256((salt + command).encode() + file.read()).hexdigest()
    cached = os.path.join(cache, key) if cache else None
    if cached and os.path.isfile(cached):
        with open(cached, encoding="utf-8") as file:
            return relative, int(file.readline()), file.read(), key
    arguments = [CLANG_TIDY, "-p", build, "--quiet"] + [f"--extra-arg={a}" for a in extra]
    result = subprocess.run(arguments + [os.path.join(ROOT, relative)], cwd=ROOT,
                            capture_output=True, text=True)
    output = result.stdout
    if cached:
        # Written aside and moved, so that a run cut short leaves no half entry.
        with open(cached + ".tmp", "w", encoding="utf-8") as file:
            file.write(f"{result.returncode}\n{output}")
        os.replace(cached + ".tmp", cached)
    return relative, result.returncode, output, key


def check_tidy(build, jobs, use_cache):
    sources = sources_to_check(build)
    if not sources:
        print(f"clang-tidy: {build}/compile_commands.json names no source of the subsystems")
        return False
    compiler = shlex.split(next(iter(sources.values())).get("command") or "x")[0]
    extra = []
    if "mingw32" in os.path.basename(compiler):
        extra = mingw_arguments(compiler)
        if extra is None:
            print(f"clang-tidy: cannot read the include folders of {compiler}")
            return False
    cache = None
    if use_cache:
        cache = os.path.join(build, "lint-cache")
        os.makedirs(cache, exist_ok=True)
    salt = cache_salt(build)
    failed = []
    reused = 0
    used_keys = set()
    existing = set(os.listdir(cache)) if cache else set()
    for leftover in [name for name in existing if name.endswith(".tmp")]:
        os.remove(os.path.join(cache, leftover))
        existing.discard(leftover)
    diagnostics = {}  # (where, check) -> (kind, text), once per header line
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_tidy, build, relative, entry, extra, salt, cache)
                   for relative, entry in sorted(sources.items())]
        for future in concurrent.futures.as_completed(futures):
            relative, code, output, key = future.result()
            reused += key in existing
            used_keys.add(key)
            if code != 0:
                failed.append(relative)
            for line in output.splitlines():
                match = DIAGNOSTIC.match(line)
                if match:
                    where = os.path.relpath(match["where"], ROOT) if os.path.isabs(
                        match["where"]) else match["where"]
                    diagnostics.setdefault((where, match["check"] or ""),
                                           (match["kind"], match["text"]))
    for stale in existing - used_keys:  # results of sources as they no longer are
        os.remove(os.path.join(cache, stale))
    errors = 0
    for (where, check), (kind, text) in sorted(diagnostics.items()):
        label = "error" if kind == "error" else "advice"
        errors += kind == "error"
        print(f"{where}: {label}: {text} [{check}]")
    print(f"clang-tidy: {len(sources)} sources ({reused} unchanged since the last run), "
          f"{errors} errors, {len(diagnostics) - errors} advice")
    if failed and not errors:
        print("clang-tidy failed on: " + ", ".join(sorted(failed)))
    return not failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("build", help="build folder with compile_commands.json")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--no-cache", action="store_true")
    parser.add_argument("--print-arguments", action="store_true",
                        help="print the clang-tidy arguments for the build's compiler and stop")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if options.print_arguments:
        sources = sources_to_check(build)
        compiler = shlex.split(next(iter(sources.values())).get("command") or "x")[0]
        extra = mingw_arguments(compiler) if "mingw32" in compiler else []
        print(" ".join(f"--extra-arg={a}" for a in extra or []))
        return 0
    formatted = check_format(tracked_cpp_files())
    tidy = check_tidy(build, options.jobs, not options.no_cache)
    return 0 if formatted and tidy else 1


if __name__ == "__main__":
    sys.exit(main())
