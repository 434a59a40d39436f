"""Measures the Python module and the Dask example; prints Markdown tables.

    build-python/venv/bin/python -P python/bench/figures.py [PAGES_DIR]

PAGES_DIR defaults to Debian's python3.11-doc pages. Figures: the cost of
one convert() call on a 1 KiB page above the C++ conversion alone, in time
and (under callgrind) in instructions; convert_files() on 1, 2, 4 and 8
threads beside as many Python threads that call convert_file(); the Dask
example on 1, 2 and 4 worker processes (its own timing, without the
cluster's start-up) with the workers' peak memory; and a run on 2 workers
of which one is killed a third of the way in, compared file for file with
an undisturbed run.
"""

import filecmp
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import distributed
import morvane

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "dask_convert.py"
PAGE_1K = ("<html><head><title>Notes</title></head><body><h1>Release notes</h1>"
           "<p>This release adds <a href='/docs/batch'>batch conversion</a> and fixes "
           "<em>two</em> bugs in <code>tables</code>.</p><ul><li>faster lists</li>"
           "<li>links in headings</li><li>a <strong>new</strong> option</li></ul>"
           "<table><tr><th>option</th><th>default</th></tr><tr><td>body_width</td>"
           "<td>0</td></tr><tr><td>list_indent</td><td>36</td></tr></table>"
           "<p>Thanks to everyone who sent a report; see the <a href='/log'>full log</a> "
           "for details and the <a href='/guide'>guide</a> for how the new option works "
           "with the old ones.</p><blockquote><p>Quoted text, kept as a quote.</p>"
           "</blockquote><p>End of the notes for this version.</p></body></html>")


def per_call(function, n):
    start = time.perf_counter()
    for _ in range(n):
        function()
    return (time.perf_counter() - start) / n


def page_1k():
    """The page above, its last paragraph padded to exactly 1 KiB."""
    html = PAGE_1K.replace("End of the notes", "End " + "x" * (1024 - len(PAGE_1K) - 1) + " of the notes")
    assert len(html) == 1024
    return html


def loop(mode, n):
    """What one process under callgrind runs: n conversions, from Python or
    in C++ alone, after one of each to load everything."""
    html = page_1k()
    morvane.convert(html)
    morvane._morvane._native_seconds(html, 1)
    if mode == "native":
        morvane._morvane._native_seconds(html, n)
    else:
        for _ in range(n):
            morvane.convert(html)


def instructions(mode, n):
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           sys.executable, "-P", __file__, "--loop", mode, str(n)],
                          capture_output=True, text=True, check=True, env={**os.environ, "PYTHONHASHSEED": "0"})
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def call_instructions():
    """Instructions per call, which the machine's load does not move: the
    difference of runs with 100 and with 0 calls."""
    n = 100
    per_call = {m: (instructions(m, n) - instructions(m, 0)) / n for m in ("native", "python")}
    extra = per_call["python"] - per_call["native"]
    print(f"\nInstructions per call (callgrind): C++ alone {per_call['native']:,.0f}, "
          f"convert(str) {per_call['python']:,.0f}: {extra:,.0f} more "
          f"({extra / per_call['native']:.2%}).")
    return extra / per_call["native"]


def call_overhead():
    html = page_1k()
    data = html.encode()
    n, rounds = 2000, 25
    calls = {
        "C++ alone": lambda: morvane._morvane._native_seconds(html, n) / n,
        "convert(str)": lambda: per_call(lambda: morvane.convert(html), n),
        "convert(bytes)": lambda: per_call(lambda: morvane.convert(data), n),
        "convert(str, inline_links=True, body_width=0, base_url='')": lambda: per_call(
            lambda: morvane.convert(html, inline_links=True, body_width=0, base_url=""), n),
    }
    # Rounds alternate between the calls so that the machine's other load
    # falls on all of them alike; the best round of each counts.
    best = {name: min(f() for _ in range(3)) for name, f in calls.items()}
    for _ in range(rounds):
        for name, f in calls.items():
            best[name] = min(best[name], f())
    native = best.pop("C++ alone")
    print(f"\n1 KiB page: C++ conversion alone {native * 1e6:.2f} µs (best of {rounds} rounds "
          f"of {n})\n")
    print("| call | time per call | above C++ |")
    print("|---|---|---|")
    for name, t in best.items():
        print(f"| `{name}` | {t * 1e6:.2f} µs | {(t - native) * 1e6:.2f} µs |")


def batch(pages):
    """convert_files on its own threads, and as many Python threads each
    calling convert_file, which scale only if the GIL is released."""
    size = sum(p.stat().st_size for p in pages)

    def python_threads(jobs):
        with ThreadPoolExecutor(jobs) as pool:
            list(pool.map(morvane.convert_file, pages))

    print(f"\n{len(pages)} pages ({size / 2**20:.1f} MiB), median of 3\n")
    print("| threads | convert_files: pages/s | MB/s | Python threads on convert_file: pages/s |")
    print("|---|---|---|---|")
    for jobs in (1, 2, 4, 8):
        row = []
        for run in (lambda: morvane.convert_files(pages, jobs=jobs), lambda: python_threads(jobs)):
            times = []
            for _ in range(3):
                start = time.perf_counter()
                run()
                times.append(time.perf_counter() - start)
            row.append(statistics.median(times))
        print(f"| {jobs} | {len(pages) / row[0]:.0f} | {size / row[0] / 1e6:.1f} | "
              f"{len(pages) / row[1]:.0f} |")


SUMMARY = re.compile(r"converted (\d+) of (\d+) files in ([\d.]+) s .*peak worker memory (\d+) MiB")


def dask_runs(src):
    print("\nDask example (examples/dask_convert.py), worker processes of one thread\n")
    print("| workers | seconds | pages/s | peak worker memory |")
    print("|---|---|---|---|")
    for workers in (1, 2, 4):
        with tempfile.TemporaryDirectory() as out:
            done = subprocess.run([sys.executable, str(EXAMPLE), str(src), out, "--workers",
                                   str(workers)], capture_output=True, text=True, check=True)
        m = SUMMARY.search(done.stdout)
        n, secs, peak = int(m.group(1)), float(m.group(3)), int(m.group(4))
        print(f"| {workers} | {secs:.2f} | {n / secs:.0f} | {peak} MiB |")


def different_files(a, b):
    names = sorted(str(p.relative_to(a)) for p in Path(a).rglob("*") if p.is_file())
    others = sorted(str(p.relative_to(b)) for p in Path(b).rglob("*") if p.is_file())
    if names != others:
        return ["(the trees list different files)"]
    _, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
    return mismatch + errors


def killed_worker(src, count):
    with tempfile.TemporaryDirectory() as tmp:
        calm, hit = Path(tmp) / "calm", Path(tmp) / "hit"
        subprocess.run([sys.executable, str(EXAMPLE), str(src), str(calm), "--workers", "2"],
                       capture_output=True, check=True)
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            victim = sorted(client.run(os.getpid).values())[0]
            run = subprocess.Popen([sys.executable, str(EXAMPLE), str(src), str(hit), "--scheduler",
                                    cluster.scheduler_address], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
            written = 0
            while written < count // 3 and run.poll() is None:
                time.sleep(0.01)
                written = sum(1 for _ in hit.rglob("*.md")) if hit.exists() else 0
            os.kill(victim, signal.SIGKILL)
            stdout, _ = run.communicate()
        m = SUMMARY.search(stdout)
        bad = different_files(calm, hit)
        print(f"\nKilled one of 2 workers after {written} of {count} files: exit status "
              f"{run.returncode}, {m.group(1)} of {m.group(2)} converted in {m.group(3)} s; "
              f"{'every file equal to the undisturbed run' if not bad else f'{len(bad)} files differ'}.")


def main():
    if sys.argv[1:2] == ["--loop"]:
        return loop(sys.argv[2], int(sys.argv[3]))
    src = Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/doc/python3.11/html")
    pages = sorted(p for p in src.rglob("*") if p.suffix.lower() in (".html", ".htm", ".xhtml")
                   and p.is_file())
    call_overhead()
    call_instructions()
    batch(pages)
    dask_runs(src)
    killed_worker(src, len(pages))


if __name__ == "__main__":
    main()
