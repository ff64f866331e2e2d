#!/usr/bin/env python3
"""Every test the tree holds is registered: each test script under tests/ is run by a test ctest
lists, each GoogleTest case written under tests/ is a test of its own, and each fuzz target's
corpus is replayed. A test added to a folder without a line in the build fails here, by name.

    registered_test.py SOURCE_DIR BUILD_DIR CTEST [PART...]

PART names what this build makes beside the core: "window" (the window and its host tests),
"web" (the page), "install" (the install test); the tests of a part not built are not looked for.

What counts as a test script: a file named *_test.sh, *_test.py or *_test.js; and any other
script (.sh, .py, .js, .cmake) under tests/ that no other file there uses (sources, imports,
requires or includes), since nothing but a test would then run it."""
import json
import re
import subprocess
import sys
from pathlib import Path

SCRIPTS = {".sh", ".py", ".js", ".cmake"}


def part_of(path, text):
    """The part of the build that a test under tests/ needs, or None: the core's."""
    top = path.parts[1] if len(path.parts) > 2 else ""
    # A script elsewhere that runs the window program says so in a line "# needs: window".
    needs_window = re.search(r"^# needs: window$", text, re.M)
    if top in ("window", "host") or "window_lib.sh" in text or needs_window:
        return "window"
    if top in ("web", "install"):
        return top
    return None


def used_by(name, path, others):
    """True when a file other than path sources, imports, requires or includes the script."""
    stem = Path(name).stem
    ways = [re.compile(r"(^|[\s/\"'])" + re.escape(name) + r"\b")]
    if name.endswith(".py"):
        ways = [re.compile(r"^\s*(from\s+" + re.escape(stem) + r"\s+import|import\s+" +
                           re.escape(stem) + r"\b)", re.M)]
    elif name.endswith(".js"):
        # Required by another page script, or run by a test of another kind by its file's name.
        ways = [re.compile(r"require\(\s*['\"]\./" + re.escape(stem) + r"(\.js)?['\"]"),
                re.compile(r"['\"]" + re.escape(name) + r"['\"]")]
    elif name.endswith(".cmake"):
        ways = [re.compile(r"^\s*include\([^)]*\b" + re.escape(name) + r"\)", re.M | re.I)]
    for other, text in others.items():
        if other == path:
            continue
        # A build file names a script only to run it, which is what is looked for here.
        if other.suffix == ".cmake" and not name.endswith(".cmake"):
            continue
        if any(w.search(text) for w in ways):
            return True
    return False


def gtest_cases(text, sanitized):
    """The cases a file declares that this build compiles: a block under a condition on the
    sanitizers (__SANITIZE_ADDRESS__ and the like) counts only where the condition holds."""
    kept, held = [], []  # held: for each open #if, (compiled here, on the sanitizers)
    for line in re.sub(r"\\\n", " ", text).splitlines():
        d = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", line)
        if not d:
            if all(on for on, _ in held):
                kept.append(line)
            continue
        word, cond = d.groups()
        if word in ("if", "ifdef", "ifndef"):
            on_sanitizers = "__SANITIZE_" in cond
            negated = word == "ifndef" or "!" in cond
            held.append((not on_sanitizers or sanitized != negated, on_sanitizers))
        elif word in ("else", "elif") and held and held[-1][1]:
            held[-1] = (not held[-1][0], True)
        elif word == "endif" and held:
            held.pop()
    return re.findall(r"\b(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\)",
                      "\n".join(kept))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    source, build, ctest = Path(sys.argv[1]).resolve(), Path(sys.argv[2]), sys.argv[3]
    parts = set(sys.argv[4:])
    listed = json.loads(subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                                       capture_output=True, text=True).stdout)["tests"]
    names = [t["name"] for t in listed]
    words = [w for t in listed for w in t.get("command", [])]

    files = {}
    for f in sorted((source / "tests").rglob("*")):
        if f.is_file() and "node_modules" not in f.parts:
            rel = f.relative_to(source)
            if rel.suffix in SCRIPTS or rel.suffix == ".cpp":
                files[rel] = f.read_text(errors="replace")

    missing, left_out, scripts, cases = [], set(), 0, 0
    for rel, text in files.items():
        part = part_of(rel, text)
        if part and part not in parts:
            left_out.add(part)
            continue
        if rel.suffix in SCRIPTS:
            if rel == Path("tests/build.cmake"):
                continue  # the registration itself, included from the top of the build
            if not re.search(r"_test\.(sh|py|js)$", rel.name) and used_by(rel.name, rel, files):
                continue
            scripts += 1
            full = str(source / rel)
            if not any(full in w for w in words):
                missing.append(f"{rel}: no test runs it")
            continue
        # GoogleTest cases: Suite.Name, or Prefix/Suite.Name/Param, or Suite/N.Name when typed.
        for kind, suite, case in gtest_cases(text, "sanitize" in parts):
            cases += 1
            shape = re.compile(r"(^|[./])" + suite + r"(/\d+)?\." + case + r"($|/)")
            if not any(shape.search(n) for n in names):
                missing.append(f"{rel}: {kind}({suite}, {case}) is not a test")

    fuzz = sorted((source / "fuzz").glob("*_fuzz.cpp"))
    for f in fuzz:
        target = f.name[: -len("_fuzz.cpp")]
        if f"fuzz_corpus.{target}" not in names:
            missing.append(f"fuzz/{f.name}: its corpus is not replayed (fuzz_corpus.{target})")

    for m in missing:
        print(f"FAIL: {m}")
    if left_out:
        print("not looked for, as this build does not make them: the tests of "
              + ", ".join(sorted(left_out)))
    if missing:
        return 1
    print(f"registered: {scripts} test scripts, {cases} GoogleTest cases and {len(fuzz)} fuzz "
          f"corpora, each in ctest's list of {len(names)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
