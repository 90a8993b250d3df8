#!/usr/bin/env python3
"""Checks the includes of the tree against docs/layout.md.

Fails when a file includes "<folder>/private/..." from outside src/<folder>/ and tests/<folder>/,
when a library or its tests include a folder that the library does not build on, and when src/
holds a folder that the layout does not list. Also fails when a header does not open with a sentence
saying what it is, when a glossary name of scripts/units_map.py is gone from its unit, and when
docs/units.md differs from what scripts/units_map.py makes.
"""
import pathlib
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import units_map  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
ROW = re.compile(r"^\|\s*([a-z0-9/]+)\s*\|[^|]*\|([^|]*)\|\s*$")


def read_layout(root):
    """The folders of the library table and the folders each builds on directly."""
    text = (root / "docs" / "layout.md").read_text()
    table = text.split("## Libraries", 1)[1].split("\n## ", 1)[0]
    direct = {}
    for line in table.splitlines():
        match = ROW.match(line)
        if match and match.group(1) != "folder":
            direct[match.group(1)] = {d.strip() for d in match.group(2).split(",") if d.strip()}
    return direct


def closure(direct):
    """Each folder with everything it builds on, itself included."""
    reach = {}

    def visit(folder, path):
        if folder in path:
            raise SystemExit("docs/layout.md: the folders build on each other in a circle: " + " -> ".join(path))
        if folder not in reach:
            below = {folder}
            for dep in direct.get(folder, ()):
                below |= visit(dep, path + [folder])
            reach[folder] = below
        return reach[folder]

    for folder in direct:
        visit(folder, [])
    return reach


def folder_of(relative, folders):
    """The library folder a path below src/ or tests/ belongs to (the longest listed prefix)."""
    best = None
    for folder in folders:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    direct = read_layout(root)
    reach = closure(direct)
    faults = []
    for unknown in direct.keys() - reach.keys():
        faults.append(f"docs/layout.md: {unknown} is not a folder of the table")
    for path in sorted((root / "src").iterdir()):
        if path.is_dir() and path.name not in direct:
            faults.append(f"src/{path.name}/ is not listed in docs/layout.md")

    sources = [p for top in ("src", "tests", "bench", "tools") for p in (root / top).glob("**/*")]
    for path in sorted(sources):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(root).as_posix()
        top, _, rest = relative.partition("/")
        own = folder_of(rest, direct) if top in ("src", "tests") else None
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = folder_of(included, direct)
            if target is None:
                continue
            if "/private/" in included and included.split("/private/")[0] != own:
                faults.append(f"{relative}: includes {included}, private to src/{target}/")
            elif own is not None and top == "src" and target not in reach[own]:
                faults.append(f"{relative}: includes {included}, but {own} does not build on {target}")
            elif own is not None and top == "tests" and target not in reach[own]:
                faults.append(f"{relative}: includes {included}, but the {own} suite may use only what {own} builds on")
    faults += units_map.faults(root)
    units = root / "docs" / "units.md"
    if not units.exists() or units.read_text() != units_map.render(root):
        faults.append(f"docs/units.md is stale; regenerate it with: {units_map.COMMAND}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layout fault(s); see docs/layout.md")
        return 1
    print("layout ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
