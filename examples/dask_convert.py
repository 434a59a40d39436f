#!/usr/bin/env python3
"""Convert a tree of HTML files to Markdown on a Dask cluster.

    dask_convert.py SRC OUT                      # a local cluster, one worker per core
    dask_convert.py SRC OUT --workers 4          # a local cluster of 4 worker processes
    dask_convert.py SRC OUT --scheduler tcp://scheduler:8786   # a running cluster

Every regular file under SRC whose name ends in .html, .htm or .xhtml (any
case) becomes OUT/<same relative path>.md, the tree that
`morvane --output-dir OUT SRC` writes, byte for byte. Symbolic links to
folders are not followed. --files-from LIST converts the relative paths
listed in LIST (one per line) instead of walking SRC.

The flags of the morvane command (--ignore-links, --body-width N, ...) apply
to every file. Each file is written under a temporary name and renamed into
place, so a worker that dies mid-file leaves no partial output: Dask runs its
tasks again elsewhere, and leftovers of the dead worker are removed at the
end. Dask's progress bar shows on standard output; the summary names every
file that failed. Exit status: 0, 1 if a file failed, 2 for a usage error.

SRC and OUT must be the same paths on every worker (shared storage); see
docs/python.md for object storage and for Spark.
"""

import argparse
import inspect
import os
import resource
import sys
import time
import uuid

import dask.bag as db
import morvane
from distributed import Client, LocalCluster, progress

EXTENSIONS = (".html", ".htm", ".xhtml")
TEMP_MARK = ".morvane-part-"


def find_inputs(src):
    """The relative paths of the HTML files under src, sorted."""
    found = []
    for folder, _, files in os.walk(src):
        for name in files:
            path = os.path.join(folder, name)
            if name.lower().endswith(EXTENSIONS) and os.path.isfile(path):
                found.append(os.path.relpath(path, src))
    return sorted(found)


def target_of(rel):
    return os.path.splitext(rel)[0] + ".md"


def convert_one(rel, src, out, options):
    """Runs on a worker: converts src/rel into out/<rel>.md.
    Returns (rel, None) or (rel, the error's message)."""
    target = os.path.join(out, target_of(rel))
    folder, name = os.path.split(target)
    temp = os.path.join(folder, "." + name + TEMP_MARK + uuid.uuid4().hex)
    try:
        markdown = morvane.convert_file(os.path.join(src, rel), **options)
        os.makedirs(folder, exist_ok=True)
        with open(temp, "wb") as f:
            f.write(markdown.encode("utf-8"))
        os.replace(temp, target)
        return rel, None
    except OSError as e:
        try:
            os.remove(temp)
        except OSError:
            pass
        return rel, e.strerror or str(e)


def remove_leftovers(out, rels):
    """Temporary files of workers that died mid-write."""
    for folder in {os.path.dirname(os.path.join(out, target_of(r))) for r in rels}:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if name.startswith(".") and TEMP_MARK in name:
                os.remove(os.path.join(folder, name))


def peak_memory():
    """Runs on a worker: its process's peak resident memory in bytes."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def convert_tree(client, src, out, rels, options):
    """Converts rels on the client's cluster; returns the failures as
    (rel, message), in the order of rels."""
    bag = db.from_sequence(rels).map(convert_one, src, out, options)
    future = client.compute(bag)
    progress(future)
    results = future.result()
    remove_leftovers(out, rels)
    return [(rel, error) for rel, error in results if error is not None]


def add_option_flags(parser):
    """The module's options as the morvane command's flags."""
    for name, p in inspect.signature(morvane.convert_file).parameters.items():
        if p.kind is not p.KEYWORD_ONLY:
            continue
        flag = "--" + name.replace("_", "-")
        if isinstance(p.default, bool):
            parser.add_argument(flag, action="store_true", dest=name)
        else:
            parser.add_argument(flag, type=type(p.default) if p.default is not None else str,
                                default=p.default, dest=name, metavar="VALUE")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("src")
    parser.add_argument("out")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler")
    parser.add_argument("--workers", type=int, help="local worker processes (default: cores)")
    parser.add_argument("--threads-per-worker", type=int, default=1)
    parser.add_argument("--files-from", metavar="LIST", help="relative paths to convert")
    add_option_flags(parser.add_argument_group("conversion"))
    args = parser.parse_args(argv)
    options = {n: getattr(args, n) for n in inspect.signature(morvane.convert_file).parameters
               if n != "path"}

    if args.files_from:
        with open(args.files_from, encoding="utf-8", errors="surrogateescape") as f:
            rels = [line.rstrip("\n") for line in f if line.strip()]
    else:
        rels = find_inputs(args.src)
    targets = {}
    for rel in rels:
        if os.path.isabs(rel) or os.pardir in rel.split(os.sep):
            print(f"dask_convert: '{rel}' is not a path inside SRC", file=sys.stderr)
            return 2
        if target_of(rel) in targets:
            print(f"dask_convert: '{targets[target_of(rel)]}' and '{rel}' would both write "
                  f"{target_of(rel)}", file=sys.stderr)
            return 2
        targets[target_of(rel)] = rel
    if not rels:
        print("converted 0 of 0 files")
        return 0

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers or os.cpu_count(),
                               threads_per_worker=args.threads_per_worker, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        started = time.monotonic()
        failed = convert_tree(client, args.src, args.out, rels, options)
        seconds = time.monotonic() - started
        peak = max(client.run(peak_memory).values(), default=0)
    finally:
        client.close()
        if cluster:
            cluster.close()

    print(f"converted {len(rels) - len(failed)} of {len(rels)} files in {seconds:.2f} s "
          f"({len(rels) / max(seconds, 1e-9):.1f} files/s); peak worker memory {peak / 2**20:.0f} MiB")
    if failed:
        print(f"{len(failed)} failed:")
        for rel, error in failed:
            print(f"  {rel}: {error}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
