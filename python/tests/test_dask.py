"""examples/dask_convert.py: the tree it writes on a cluster of worker
processes is, file for file, what the morvane command writes, also when a
worker dies in the middle of the run."""

import os
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
from conftest import ROOT

distributed = pytest.importorskip("distributed")

EXAMPLE = ROOT / "examples" / "dask_convert.py"


def run_example(*args, timeout=300):
    return subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], capture_output=True,
                          text=True, timeout=timeout)


def tree(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if not p.is_dir())


def assert_same_as_command(cli, src, out, expected, flags=()):
    """out holds exactly the expected .md files, each the bytes that
    `morvane SRC/file -o OUT/file.md` writes."""
    assert tree(out) == sorted(expected.values())
    reference = out.parent / (out.name + "-reference")

    def check(item):
        rel, target = item
        (reference / target).parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([cli, *flags, str(src / rel), "-o", str(reference / target)], check=True)
        return target, (out / target).read_bytes() == (reference / target).read_bytes()

    with ThreadPoolExecutor(4) as pool:
        differing = [t for t, same in pool.map(check, expected.items()) if not same]
    assert differing == []


def test_tree_equals_command(cli, tmp_path):
    src, out = tmp_path / "site", tmp_path / "out"
    pages = {
        "index.html": b"<h1>Home</h1><p><a href='guide/intro.htm'>guide</a> and <em>more</em></p>",
        "guide/Intro.HTM": b"<ul><li>one</li><li>two <a href='#x'>x</a></li></ul>",
        "guide/deep/er/page.xhtml": b"<table><tr><th>a</th></tr><tr><td>1</td></tr></table>",
        "guide/latin.html": b'<meta charset="windows-1252"><p>caf\xe9 \x93quoted\x94</p>',
        "guide/utf16.htm": "\ufeff<p>Grüße</p>".encode("utf-16-le"),
        "with space.Html": b"<p>spaced</p>",
        "folder.html/inner.html": b"<blockquote>inside a folder named .html</blockquote>",
    }
    for rel, data in pages.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_bytes(data)
    (src / "notes.txt").write_text("<p>not html by name</p>")
    (src / "page.html.bak").write_text("<p>nor this</p>")
    (src / "mirror").symlink_to("guide", target_is_directory=True)  # not followed

    done = run_example(src, out, "--workers", 2, "--inline-links")
    assert done.returncode == 0, done.stderr
    assert f"converted {len(pages)} of {len(pages)} files" in done.stdout
    expected = {rel: os.path.splitext(rel)[0] + ".md" for rel in pages}
    assert_same_as_command(cli, src, out, expected, ["--inline-links"])


def test_failed_files_are_summarised(cli, tmp_path):
    src, out = tmp_path / "site", tmp_path / "out"
    src.mkdir()
    (src / "a.html").write_bytes(b"<p>a</p>")
    (src / "b.html").write_bytes(b"<p>b</p>")
    listing = tmp_path / "list.txt"
    listing.write_text("a.html\ngone/missing.html\nb.html\n")
    done = run_example(src, out, "--workers", 2, "--files-from", listing)
    assert done.returncode == 1
    assert "converted 2 of 3 files" in done.stdout
    assert "1 failed:\n  gone/missing.html: No such file or directory\n" in done.stdout
    assert_same_as_command(cli, src, out, {"a.html": "a.md", "b.html": "b.md"})


@pytest.mark.parametrize("listed, message", [
    ("a.html\n../outside.html\n", "'../outside.html' is not a path inside SRC"),
    ("/etc/hostname.html\n", "'/etc/hostname.html' is not a path inside SRC"),
    ("a.html\nsub/../a.htm\n", "is not a path inside SRC"),
    ("a.html\na.htm\n", "'a.html' and 'a.htm' would both write a.md"),
])
def test_listed_paths_are_checked_before_anything_runs(tmp_path, listed, message):
    listing = tmp_path / "list.txt"
    listing.write_text(listed)
    done = run_example(tmp_path / "src", tmp_path / "out", "--files-from", listing)
    assert (done.returncode, message in done.stderr) == (2, True), done.stderr
    assert not (tmp_path / "out").exists()


def synthetic_page(k):
    block = (f"<h2>Part {k}</h2><p>Text with <a href='/p/{k}'>a link</a>, <em>emphasis</em> and "
             "<code>code</code>, long enough to be a paragraph of some weight.</p>"
             "<ul><li>first item</li><li>second <strong>item</strong></li></ul>"
             "<table><tr><th>name</th><th>value</th></tr><tr><td>x</td><td>1</td></tr></table>")
    return (f"<html><head><title>Page {k}</title></head><body>" + block * 400 + "</body></html>").encode()


def test_killing_a_worker_mid_run_leaves_a_complete_tree(cli, tmp_path):
    src, out = tmp_path / "site", tmp_path / "out"
    count = 240
    for k in range(count):
        folder = src / f"d{k % 7}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"p{k}.html").write_bytes(synthetic_page(k))
    expected = {f"d{k % 7}/p{k}.html": f"d{k % 7}/p{k}.md" for k in range(count)}

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  local_directory=str(tmp_path / "dask")) as cluster, \
            distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        assert len(pids) == 2
        run = subprocess.Popen([sys.executable, str(EXAMPLE), str(src), str(out),
                                "--scheduler", cluster.scheduler_address],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        written = 0
        deadline = time.monotonic() + 120
        while written < count // 6 and run.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
            written = sum(1 for _ in out.rglob("*.md")) if out.exists() else 0
        victim = sorted(pids.values())[0]
        os.kill(victim, signal.SIGKILL)
        stdout, stderr = run.communicate(timeout=300)
        assert written < count, "the run ended before the worker was killed"
        assert run.returncode == 0, stderr
        assert f"converted {count} of {count} files" in stdout
        assert victim not in client.run(os.getpid).values()
    assert_same_as_command(cli, src, out, expected)
