#!/usr/bin/python3
"""The speed goals, each beside a yardstick measured in the same run.

    bench/run.py --build DIR [--sections 1,2,...] [--runs N] [--keep]

Sections:
  1  parse only, in process, one thread: the new parser against Gumbo
  2  deep nesting: parse only and whole process
  3  batch, whole process, one thread: morvane against the npm peers
  4  selection: vantrelmorvane against /bin/true and the PHP peer
  5  scaling: -j N, time against size, peak memory of a 10 MB page
  6  adversarial inputs, whole process: time and peak memory

Inputs are Debian's python3.11-doc pages and inputs generated from them
into a temporary folder. Whole-process figures come from morvane_measure
(wall time from spawn to exit, peak resident memory). Figures are medians
of --runs runs (the selection: 15 runs of each piece, 3 for PHP); MB means
10^6 bytes. The peers are installed with npm into
~/.cache/morvane-bench; without npm or network those rows say so.
"""

import argparse
import functools
import json
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PAGES = Path("/usr/share/doc/python3.11/html")
GDOCS = ROOT.parent / "shared" / "corpus" / "gdocs"
PEER_CACHE = Path.home() / ".cache" / "morvane-bench"
PHP_PEER = ROOT / "bench" / "php_peer.php"
MB = 1e6
TIMEOUT = 30  # seconds for one whole-process run
NPM_PEERS = [
    # name, packages to install, module, function
    ("mdream 1.7.2", ["mdream@1.7.2", "@mdream/rust-linux-x64-gnu@1.7.2"], "mdream", "htmlToMarkdown"),
    ("html-to-markdown-node 2.18.0", ["html-to-markdown-node@2.18.0"], "html-to-markdown-node", "convert"),
]


def note(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- output


def table(title, header, rows, notes=()):
    cells = [header] + [[str(c) for c in r] for r in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(header))]

    def line(r):
        return "  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip()

    print(f"\n{title}")
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for r in cells[1:]:
        print(line(r))
    for n in notes:
        print(f"  {n}")
    sys.stdout.flush()


def size(n):
    return f"{n / MB:.1f} MB" if n >= 0.95 * MB else f"{n / 1e3:.0f} KB"


def secs(t):
    if t is None:
        return "-"
    return f"{t:.2f} s" if t >= 1 else f"{t * 1e3:.1f} ms" if t >= 0.01 else f"{t * 1e3:.2f} ms"


def rate(bytes_, t):
    return f"{bytes_ / t / MB:.1f} MB/s" if t else "-"


def ratio(x):
    return f"{x:.2f}×" if x is not None else "-"


def verdict(ok):
    return "-" if ok is None else "met" if ok else "NOT met"


def under(limit, *results):
    """Whether every measured result took less than limit seconds: None
    when none was measured, False when one timed out."""
    if any("timed out" in r.get("error", "") for r in results):
        return False
    times = [r["time"] for r in results if "time" in r]
    return all(t < limit for t in times) if times else None


# ---------------------------------------------------------------- inputs


@functools.cache
def pages():
    return sorted(PAGES.rglob("*.html"))


def one_per_name():
    """The pages with distinct file names (the first in path order), as
    morvane --output-dir writes NAME.md for each."""
    seen, out = set(), []
    for p in pages():
        if p.stem not in seen:
            seen.add(p.stem)
            out.append(p)
    return out


@functools.cache
def typical_page():
    """The page of median size."""
    by_size = sorted(pages(), key=lambda p: (p.stat().st_size, str(p)))
    return by_size[len(by_size) // 2].read_bytes()


def repeated(text, n):
    """text repeated to n bytes, cut after the last tag that fits."""
    out = text * (n // len(text) + 1)
    return out[: out.rfind(b">", 0, n) + 1]


class Inputs:
    """Generated inputs, each written once into a temporary folder."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.made = {}

    def get(self, name, make):
        if name not in self.made:
            path = self.folder / f"{name}.html"
            path.write_bytes(make())
            self.made[name] = path
        return self.made[name]

    def ordinary(self, n):
        """Ordinary HTML of about n bytes: the yardstick for odd inputs."""
        return self.get(f"ordinary-{n}", lambda: repeated(typical_page(), n))


def nest(open_, close, depth, middle=b"x"):
    return open_ * depth + middle + close * depth


NESTED = {
    # name: (label, bytes)
    "div": ("100,000 nested div", lambda: nest(b"<div>", b"</div>", 100_000)),
    "b": ("100,000 nested b", lambda: nest(b"<b>", b"</b>", 100_000)),
    "cells": ("300,000 nested table cells", lambda: b"<table><tr><td>" * 300_000 + b"x"),
    "ulli": ("100,000 nested ul li", lambda: b"<ul><li>" * 100_000 + b"x"),
}


def words(n):
    text = b"lorem ipsum dolor sit amet, consectetur adipiscing elit; "
    return (text * (n // len(text) + 1))[:n]


def cell_table():
    row = b"<tr>" + b"<td>cell</td>" * 50 + b"</tr>\n"
    return b"<table>\n" + row * 1000 + b"</table>\n"


ADVERSARIAL = {
    "div": NESTED["div"],
    "b": NESTED["b"],
    "text": ("10 MB single text node", lambda: words(10_000_000)),
    "amp": ("1 MB of &amp;", lambda: b"&amp;" * 200_000),
    "table": ("table of 1,000 × 50 cells", cell_table),
    "quotes": ("32,000 blockquote + 64,000 <b>x</b>", lambda: b"<blockquote>" * 32_000 + b"<b>x</b>" * 64_000),
}


def selections():
    """20 pieces of 5-20 KB cut from the pages at tag boundaries; the same
    pieces in every run."""
    rng = random.Random(20261221)
    tag = re.compile(rb"<[a-zA-Z/]")
    candidates = [p for p in pages() if p.stat().st_size > 40_000]
    out = []
    while len(out) < 20:
        html = rng.choice(candidates).read_bytes()
        body = html.find(b"<body")
        want = 5_500 + len(out) * 750
        if len(html) - want <= max(body, 0):
            continue
        start = rng.randrange(max(body, 0), len(html) - want)
        m = tag.search(html, start)
        if not m:
            continue
        begin = m.start()
        end = html.rfind(b">", begin, begin + want) + 1
        piece = html[begin:end]
        if 5_000 <= len(piece) <= 20_000 and b"\0" not in piece:
            out.append(piece.decode("utf-8", "replace"))
    return out


# ---------------------------------------------------------------- running


class Runner:
    def __init__(self, build, runs, work):
        self.build = Path(build)
        self.runs = runs
        self.work = Path(work)
        self.measure_bin = self.build / "bench" / "morvane_measure"
        self.morvane = self.build / "cli" / "morvane"
        self.vantrel = self.build / "vantrelmorvane" / "vantrelmorvane"
        self.bench_bin = self.build / "bench" / "morvane_bench"
        for b in (self.measure_bin, self.morvane, self.vantrel, self.bench_bin):
            if not b.exists():
                sys.exit(f"run.py: {b} is missing; build with -DMORVANE_BENCH=ON")
        self.cache = {}

    def once(self, argv, env=None, stdout=None, timeout=TIMEOUT, empty_dir=None):
        """One run: (status, seconds, peak bytes). empty_dir is emptied
        before it, so that every run writes new files, as the first does."""
        if empty_dir is not None:
            shutil.rmtree(empty_dir, ignore_errors=True)
            empty_dir.mkdir()
        cmd = [str(self.measure_bin), "--timeout", str(timeout)]
        if stdout:
            cmd += ["--stdout", str(stdout)]
        out = subprocess.run(cmd + [str(a) for a in argv], env=env, capture_output=True, text=True, check=True)
        status, t, peak = out.stdout.split()
        return int(status), float(t), int(peak)

    def whole(self, key, argv, budget=3.0, **kw):
        """Median time and largest peak over up to --runs runs, fewer once
        the runs together take longer than budget seconds; an "error" for
        a failed or timed-out run. Kept under key for the other sections."""
        if key in self.cache:
            return self.cache[key]
        times, peaks, spent = [], [], 0.0
        while len(times) < self.runs and (not times or spent < budget):
            status, t, peak = self.once(argv, **kw)
            if status != 0:
                why = "timed out" if status == 128 + 9 else f"exit status {status}"
                self.cache[key] = {"error": f"{why} after {secs(t)}", "peak": peak}
                return self.cache[key]
            times.append(t)
            peaks.append(peak)
            spent += t
        self.cache[key] = {"time": statistics.median(times), "peak": max(peaks), "runs": len(times)}
        return self.cache[key]

    def in_process(self, specs):
        """Runs morvane_bench on KIND:NAME=PATH specs; returns
        {KIND/NAME: {"bps", "time"} or {"error"}} from the medians."""
        out = self.work / "bench.json"
        cmd = [
            str(self.bench_bin),
            f"--benchmark_repetitions={self.runs}",
            "--benchmark_report_aggregates_only=true",
            f"--benchmark_out={out}",
            "--benchmark_out_format=json",
        ] + specs
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            sys.exit(f"run.py: morvane_bench failed:\n{r.stderr}")
        results = {}
        for b in json.loads(out.read_text())["benchmarks"]:
            name = b["run_name"].removesuffix("/real_time")
            if b.get("error_occurred"):
                results[name] = {"error": b.get("error_message", "failed")}
            elif b.get("aggregate_name") == "median" or b["repetitions"] == 1:
                scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
                results[name] = {"bps": b["bytes_per_second"], "time": b["real_time"] * scale}
        return results


def fig_time(r):
    return r["error"] if "error" in r else secs(r["time"])


def fig_rate(r):
    return r["error"] if "error" in r else f"{r['bps'] / MB:.1f} MB/s"


def fig_peak(r):
    return f"{r['peak'] / MB:.1f} MB" if r.get("peak") else "-"


# ---------------------------------------------------------------- sections


def section_parse(run, inputs):
    gdocs = sorted(GDOCS.glob("*.html"), key=lambda p: (p.stat().st_size, p.name)) if GDOCS.exists() else []
    cases = [
        ("pages", f"{len(pages())} documentation pages", PAGES, "convert"),
        ("1mb", "one page repeated to 1 MB", inputs.get("page-1mb", lambda: repeated(typical_page(), 1_000_000)), "convert"),
        ("10mb", "one page repeated to 10 MB", inputs.get("page-10mb", lambda: repeated(typical_page(), 10_000_000)), "convert"),
    ]
    if gdocs:
        big = gdocs[-1].read_bytes()
        cases.append(("gdocs", "Google Docs export to 1 MB", inputs.get("gdocs-1mb", lambda: repeated(big, 1_000_000)), "convert-gdocs"))
    specs = []
    for key, _, path, conv in cases:
        specs += [f"parse-gumbo:{key}={path}", f"parse-new:{key}={path}", f"{conv}:{key}={path}"]
    note("section 1: in-process parse and conversion (about a minute)")
    res = run.in_process(specs)
    rows = []
    for key, label, path, conv in cases:
        g, n, c = res[f"parse-gumbo/{key}"], res[f"parse-new/{key}"], res[f"{conv}/{key}"]
        nbytes = sum(p.stat().st_size for p in pages()) if path == PAGES else path.stat().st_size
        x = n["bps"] / g["bps"] if "bps" in n and "bps" in g else None
        ok = None if x is None else x >= 10 and n["bps"] >= 150 * MB
        rows.append([label, size(nbytes), fig_rate(g), fig_rate(n), ratio(x), fig_rate(c), verdict(ok)])
    if not gdocs:
        rows.append(["Google Docs export to 1 MB", "-", "no corpus", "", "", "", "-"])
    table(
        "1. Parse only, one thread, in process (median of the repetitions)",
        ["input", "size", "Gumbo", "new parser", "new/Gumbo", "conversion", "goal ≥10× and ≥150 MB/s"],
        rows,
        ["conversion: the whole library conversion of the same bytes, for scale"],
    )


def section_nesting(run, inputs):
    specs = []
    for key, (label, make) in NESTED.items():
        path = inputs.get(f"nest-{key}", make)
        specs += [f"parse-new:{key}={path}", f"parse-new:ordinary-{key}={inputs.ordinary(path.stat().st_size)}"]
    note("section 2: deep nesting")
    res = run.in_process(specs)
    rows = []
    for key, (label, _) in NESTED.items():
        path = inputs.made[f"nest-{key}"]
        n, o = res[f"parse-new/{key}"], res[f"parse-new/ordinary-{key}"]
        t = n.get("time")
        parse = [fig_time(n), fig_time(o), ratio(t / o["time"]) if t and "time" in o else "-", verdict(under(0.1, n))]
        if key == "ulli":
            whole = ["(parse only)", "", "", ""]
        else:
            w = run.whole(f"adv-{key}", [run.morvane, path])
            y = run.whole(f"ordinary-{path.stat().st_size}", [run.morvane, inputs.ordinary(path.stat().st_size)])
            wt = w.get("time")
            whole = [fig_time(w), fig_time(y), ratio(wt / y["time"]) if wt and "time" in y else "-",
                     verdict(under(0.1, w))]
        rows.append([label, size(path.stat().st_size)] + parse + whole)
    table(
        "2. Deep nesting: parse only (new parser, in process) and whole process (morvane FILE); goal < 0.1 s each",
        ["input", "size", "parse", "same-size page", "ratio", "goal", "morvane", "same-size page", "ratio", "goal"],
        rows,
        ["same-size page: ordinary HTML of the same size through the same path, the yardstick"],
    )


def install_peer(packages, module):
    """Installs a peer into the cache unless it is there; returns why not, or None."""
    if not shutil.which("node") or not shutil.which("npm"):
        return "node or npm not installed"
    want = packages[0].rsplit("@", 1)[1]
    manifest = PEER_CACHE / "node_modules" / module / "package.json"
    if manifest.exists() and json.loads(manifest.read_text()).get("version") == want:
        return None
    PEER_CACHE.mkdir(parents=True, exist_ok=True)
    note(f"installing {' '.join(packages)} into {PEER_CACHE}")
    r = subprocess.run(
        ["npm", "install", "--force", "--save-exact", "--no-audit", "--no-fund", "--prefix", str(PEER_CACHE)] + packages,
        capture_output=True, text=True, timeout=600,
    )
    if r.returncode != 0 or not manifest.exists():
        return "npm install failed: " + (r.stderr.strip().splitlines() or ["?"])[-1]
    return None


def batch(run, files, jobs):
    out = run.work / f"out-j{jobs}"
    return run.whole(
        f"batch-j{jobs}", [run.morvane, "-j", jobs, "--output-dir", out] + files, budget=20, empty_dir=out
    )


def section_batch(run, inputs):
    files = one_per_name()
    nbytes = sum(f.stat().st_size for f in files)
    for f in files:  # same warm file cache for every program
        f.read_bytes()
    note("section 3: batch")
    ours = batch(run, files, 1)
    ours_bps = nbytes / ours["time"] if "time" in ours else None
    rows = [["morvane -j 1 --output-dir", fig_time(ours), rate(nbytes, ours.get("time")), "1.00×", ""]]
    listing = run.work / "files.txt"
    listing.write_text("".join(f"{f}\n" for f in files))
    for i, (name, packages, module, fn) in enumerate(NPM_PEERS):
        why = install_peer(packages, module)
        if why is None:
            r = subprocess.run(
                ["node", ROOT / "bench" / "peer.mjs", PEER_CACHE, module, fn, str(run.runs), listing],
                capture_output=True, text=True,
            )
            if r.returncode == 0:
                t = statistics.median(json.loads(r.stdout)["seconds"])
                x = ours_bps / (nbytes / t) if ours_bps else None
                goal = verdict(x >= 2) if i == 0 and x is not None else ""
                rows.append([name, secs(t), rate(nbytes, t), ratio(x), goal])
                continue
            why = "failed: " + (r.stderr.strip().splitlines() or ["?"])[-1]
        rows.append([name, why, "", "", ""])
    table(
        f"3. Batch, whole process, one thread: {len(files)} pages (one per file name), {size(nbytes)}",
        ["converter", "time", "throughput", "morvane/peer", "goal ≥2× mdream"],
        rows,
        ["morvane: process start to exit; peers: one Node.js process, only the convert calls timed,",
         "after one warm-up pass"],
    )


def section_selection(run, inputs):
    pieces = selections()
    php = shutil.which("php")
    if php and not Path("/usr/share/php/League/HTMLToMarkdown/autoload.php").exists():
        php = None
    base = {k: v for k, v in os.environ.items() if k != "VANTREL_HTML"}
    programs = [
        ("vantrelmorvane, VANTREL_HTML set", [run.vantrel], True, 15),
        ("vantrelmorvane, variable unset", [run.vantrel], False, 15),
        ("/bin/true, same environment", ["/bin/true"], True, 15),
    ]
    if php:
        programs.append(("PHP league/html-to-markdown", [php, PHP_PEER], True, 3))
    note("section 4: selection")
    times = {name: [] for name, *_ in programs}
    failures = {}
    for piece in pieces:
        env = dict(base, VANTREL_HTML=piece)
        for rep in range(15):
            for name, argv, with_html, reps in programs:
                if rep >= reps:
                    continue
                status, t, _ = run.once(argv, env=env if with_html else base, timeout=10)
                if status == 0:
                    times[name].append(t)
                else:
                    failures[name] = f"exit status {status}"
    med = {n: statistics.median(t) for n, t in times.items() if t}
    ours = med.get(programs[0][0])
    rows = []
    for name, *_ in programs:
        if name in failures:
            rows.append([name, failures[name], "", ""])
            continue
        m = med[name]
        rows.append([name, secs(m), ratio(m / ours), ""])
    rows[0][3] = verdict(ours is not None and ours <= 0.0015) + " (≤ 1.5 ms)"
    if not php:
        rows.append(["PHP league/html-to-markdown", "php-cli or php-league-html-to-markdown missing", "", ""])
    elif programs[-1][0] not in failures:
        rows[-1][3] = verdict(med[programs[-1][0]] / ours >= 20) + " (≥ 20×)"
    sizes = [len(p.encode()) for p in pieces]
    table(
        f"4. Selection, whole process: 20 selections of {size(min(sizes))}-{size(max(sizes))}, "
        f"median of all runs",
        ["program", "median", "time/vantrelmorvane", "goal"],
        rows,
        [f"runs: {len(times[programs[0][0]])} for each of the first three rows"
         + (f", {len(times[programs[-1][0]])} for PHP" if php else "")],
    )


def section_scaling(run, inputs):
    files = one_per_name()
    nbytes = sum(f.stat().st_size for f in files)
    note("section 5: scaling")
    rows = []
    one = None
    for jobs in (1, 2, 4, 8):
        r = batch(run, files, jobs)
        if "time" not in r:
            rows.append([f"-j {jobs}", r["error"], "", "", "", ""])
            continue
        if jobs == 1:
            one = r["time"]
        speedup = one / r["time"] if one else None
        eff = speedup / jobs if speedup else None
        rows.append([f"-j {jobs}", secs(r["time"]), rate(nbytes, r["time"]), ratio(speedup),
                     f"{eff:.2f}" if eff else "-", verdict(eff >= 0.8) if eff and jobs > 1 else ""])
    table(
        f"5a. Scaling: morvane -j N --output-dir over {len(files)} pages ({size(nbytes)}) on {os.cpu_count()} cores",
        ["jobs", "time", "throughput", "speed-up", "efficiency", "goal ≥ 0.8"],
        rows,
        ["the machine is shared: other load lowers the efficiency of the larger N"],
    )

    rows, points = [], []
    for n in (100_000, 1_000_000, 10_000_000, 50_000_000):
        path = inputs.ordinary(n)
        r = run.whole(f"ordinary-{n}", [run.morvane, path], budget=10)
        actual = path.stat().st_size
        if "time" in r:
            points.append((math.log(actual), math.log(r["time"])))
        rows.append([size(actual), fig_time(r), rate(actual, r.get("time")), fig_peak(r),
                     f"{r['peak'] / actual:.1f}×" if r.get("peak") else "-"])
    k = None
    if len(points) >= 2:
        mx = statistics.fmean(x for x, _ in points)
        my = statistics.fmean(y for _, y in points)
        k = sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)
    mem10 = run.cache["ordinary-10000000"].get("peak")
    table(
        "5b. Time against size: morvane FILE, one page repeated",
        ["size", "time", "throughput", "peak memory", "memory/size"],
        rows,
        [f"time ~ size^k with k = {k:.2f} (least squares over the sizes; goal k ≤ 1.1): {verdict(k <= 1.1)}"
         if k is not None else "too few sizes to fit",
         f"peak memory of the 10 MB page: {fig_peak(run.cache['ordinary-10000000'])} "
         f"(goal < 100 MB): {verdict(mem10 < 100 * MB) if mem10 else '-'}"],
    )


def section_adversarial(run, inputs):
    note("section 6: adversarial inputs")
    empty = run.whole("empty", [run.morvane, "/dev/null"])
    rows = []
    for key, (label, make) in ADVERSARIAL.items():
        path = inputs.get(f"nest-{key}" if key in NESTED else f"adv-{key}", make)
        n = path.stat().st_size
        r = run.whole(f"adv-{key}", [run.morvane, path])
        y = run.whole(f"ordinary-{n}", [run.morvane, inputs.ordinary(n)])
        ok = under(0.1, r)
        if ok is not None and r.get("peak"):
            ok = ok and r["peak"] < 10 * n
        above = f"{(r['peak'] - empty['peak']) / n:.1f}×" if r.get("peak") and empty.get("peak") else "-"
        rows.append([label, size(n), fig_time(r), fig_peak(r), f"{r['peak'] / n:.1f}×" if r.get("peak") else "-",
                     above, fig_time(y), fig_peak(y), verdict(ok)])
    table(
        "6. Adversarial inputs, whole process (morvane FILE)",
        ["input", "size", "time", "peak memory", "memory/size", "above empty/size", "same-size page", "its memory",
         "goal < 0.1 s, < 10× size"],
        rows,
        [f"same-size page: ordinary HTML of the same size, the yardstick; runs time out after {TIMEOUT} s",
         f"above empty: the peak less that of an empty input ({fig_time(empty)}, {fig_peak(empty)}), per input byte"],
    )


SECTIONS = {1: section_parse, 2: section_nesting, 3: section_batch, 4: section_selection,
            5: section_scaling, 6: section_adversarial}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(ROOT / "build-bench"), help="build folder (default: build-bench)")
    ap.add_argument("--sections", default="1,2,3,4,5,6", help="which sections, e.g. 1,3")
    ap.add_argument("--runs", type=int, default=3, help="runs per figure (default 3)")
    ap.add_argument("--keep", action="store_true", help="keep the generated inputs and print their folder")
    args = ap.parse_args()
    if not PAGES.exists():
        sys.exit(f"run.py: {PAGES} is missing (apt-get install python3.11-doc)")
    wanted = [int(s) for s in args.sections.split(",")]
    work = tempfile.mkdtemp(prefix="morvane-bench-")
    try:
        run = Runner(args.build, args.runs, work)
        inputs = Inputs(work)
        print(f"Benchmark on {os.cpu_count()} cores, {args.runs} runs per figure", flush=True)
        for s in wanted:
            SECTIONS[s](run, inputs)
    finally:
        if args.keep:
            note(f"inputs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
