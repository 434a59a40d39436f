#!/usr/bin/env python3
"""Generates cmake/hot_code.ld: the code the programs run on ordinary and
pathological inputs, placed together at the front of their code.

The kernel maps a program's code in windows of 64 KB around each page it
touches, and every window mapped counts in the process's resident memory.
Spread over the whole code, a conversion's few hundred KB of functions touch
most windows; side by side they touch a third as many. A function missing
from the list (new or renamed since the list was made) only lands in its
usual place, so the list can lag the code; run this again after larger
changes. (Not a gen_*.py table: it is made from runs, not from data in
the tree, so the test of generated tables leaves it out.)

  code_layout.py BUILD   profiles BUILD/cli/morvane and
                             BUILD/vantrelmorvane/vantrelmorvane (a release
                             build; their link maps BUILD/.../NAME.map come
                             with the build) under valgrind's callgrind and
                             writes cmake/hot_code.ld
"""
import bisect
import collections
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGET = ROOT / "cmake" / "hot_code.ld"
CORPUS = ROOT.parent / "shared" / "corpus"
PYDOC = pathlib.Path("/usr/share/doc/python3.11/html")


def inputs(folder):
    """(program, arguments, environment) runs: each kind of input once,
    small, since which functions run does not depend on the size."""
    def write(name, data):
        path = folder / name
        path.write_bytes(data)
        return str(path)

    made = {
        "empty.html": b"",
        "nested-div.html": b"<div>" * 2000 + b"x" + b"</div>" * 2000,
        "nested-b.html": b"<b>" * 2000 + b"x" + b"</b>" * 2000,
        "table.html": b"<table>" + (b"<tr>" + b"<td>cell</td>" * 20 + b"</tr>") * 20 + b"</table>",
        "quotes.html": b"<blockquote>" * 300 + b"<b>x</b>" * 600,
        "text.html": b"plain text " * 5000,
        "amp.html": b"&amp;" * 5000,
        "foreign.html": b"<svg viewBox='0 0 1 1'><foreignObject><p>x</p></foreignObject></svg>"
                        b"<math><mi>x</mi></math><template><td>y</td></template>",
        "mixed.html": "<h1>Überschrift</h1><p>naïve café — “quotes” <a href='a b'>link</a> "
                      "<img src=x alt=y><ul><li>one<li>two</ul><pre>code\n  more</pre>"
                      "<table><tr><th>a<td>b</table><p>a<br>b<hr><em>x</em> <code>`y`</code>"
                      .encode(),
    }
    files = {name: write(name, data) for name, data in made.items()}
    pages = [PYDOC / "library" / "stdtypes.html", PYDOC / "index.html", PYDOC / "genindex-A.html"]
    pages = [str(p) for p in pages if p.exists()]
    gdocs = sorted((CORPUS / "gdocs").glob("*.html"))[:2]
    others = sorted((CORPUS / "clipboard").glob("*.html"))[:2] + sorted((CORPUS / "office").glob("*.html"))[:2]
    runs = [("morvane", [f], {}) for f in list(files.values()) + pages + [str(p) for p in others]]
    runs += [("morvane", ["--google-doc", str(p)], {}) for p in gdocs]
    out = folder / "out"
    out.mkdir()
    runs.append(("morvane", ["-j", "2", "--output-dir", str(out), files["mixed.html"], files["table.html"],
                             files["quotes.html"]], {}))
    selection = (ROOT / "examples" / "selection.html").read_text(encoding="utf-8", errors="replace")
    runs.append(("vantrelmorvane", [], {"VANTREL_HTML": selection}))
    runs.append(("vantrelmorvane", [], {"VANTREL_HTML": made["mixed.html"].decode()}))
    return runs


def link_map_sections(map_path):
    """The input sections of the output section .text: (start, size, object, name)."""
    sections = []
    in_text = False
    pending = None
    for line in open(map_path, encoding="utf-8", errors="replace"):
        if line[:1] == ".":
            in_text = line.split()[0] in (".text", ".text.run")
            continue
        if not in_text:
            continue
        m = re.match(r"^ (\.text\S*)\s*$", line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^ (\.text\S*)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", line)
        if m:
            name = m.group(1) or pending
            pending = None
            if name and int(m.group(3), 16):
                sections.append((int(m.group(2), 16), int(m.group(3), 16), m.group(4), name))
    sections.sort()
    return sections


def symbol_addresses(binary):
    """Every address of each function name: local functions of different
    objects may share one, and a profile names the function, not which."""
    out = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    addresses = collections.defaultdict(list)
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwWiI":
            addresses[parts[2]].append(int(parts[0], 16))
    return addresses


def functions_run(binary, arguments, env, work):
    """The mangled names of the functions a run executes."""
    out = work / "callgrind.out"
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}", binary]
                   + arguments, env={**os.environ, **env}, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False)
    names = set()
    for line in open(out, encoding="utf-8", errors="replace"):
        m = re.match(r"^c?fn=\(\d+\) (\S+)", line)
        if m:
            names.add(m.group(1))
    out.unlink()
    return names


def pattern(obj, name):
    """A linker script pattern for one input section. Function sections have
    names of their own; code without them (ICU's archives) moves as the
    object's whole .text."""
    if name != ".text":
        # A profile-guided build puts a function's section under .text.hot.
        # or .text.unlikely.: each name stands for all of its forms, so that
        # one list serves builds with and without a profile.
        base = re.sub(r"^\.text\.(hot|unlikely|startup)\.", ".text.", name)
        if base.startswith(".text.") and len(base) > len(".text."):
            rest = base[len(".text."):]
            return f"*(.text.{rest} .text.hot.{rest} .text.unlikely.{rest} .text.startup.{rest})"
        return f"*({name})"
    if "(" in obj:
        archive, member = obj.split("(", 1)
        return f"*{pathlib.Path(archive).name}:{member.rstrip(')')}(.text)"
    return f"*{pathlib.Path(obj).name}(.text)"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    programs = {"morvane": build / "cli" / "morvane", "vantrelmorvane": build / "vantrelmorvane" / "vantrelmorvane"}
    tables = {}
    for key, binary in programs.items():
        map_path = binary.with_name(binary.name + ".map")
        if not map_path.exists():
            sys.exit(f"{map_path} missing: build {binary} first")
        sections = link_map_sections(map_path)
        tables[key] = (sections, [s[0] for s in sections], symbol_addresses(str(binary)))
    runs_of = collections.Counter()
    with tempfile.TemporaryDirectory(prefix="code-layout-") as tmp:
        work = pathlib.Path(tmp)
        runs = inputs(work)
        for key, arguments, env in runs:
            sections, starts, addresses = tables[key]
            seen = set()
            for name in functions_run(str(programs[key]), arguments, env, work):
                for address in addresses.get(name, ()):
                    i = bisect.bisect_right(starts, address) - 1
                    if i >= 0 and sections[i][0] <= address < sections[i][0] + sections[i][1]:
                        seen.add(pattern(sections[i][2], sections[i][3]))
            runs_of.update(seen)
    # What most runs need first, so that a typical run touches a prefix.
    ordered = sorted(runs_of, key=lambda p: (-runs_of[p], p))
    body = "\n".join(f"    {p}" for p in ordered)
    TARGET.write_text(
        "/* Generated by tools/code_layout.py from profiles of the programs:\n"
        "   the code their runs execute, side by side at the front of the code,\n"
        "   so that a run touches few of its 64 KB windows. */\n"
        "SECTIONS\n{\n  .text.run ALIGN(0x1000) : {\n" + body + "\n  }\n}\nINSERT BEFORE .text;\n")
    print(f"{TARGET.relative_to(ROOT)}: {len(ordered)} sections from {len(runs)} runs")


if __name__ == "__main__":
    main()
