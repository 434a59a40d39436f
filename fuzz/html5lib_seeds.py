#!/usr/bin/env python3
"""Writes the input of every html5lib tree-construction test into a folder,
one file per test, as seeds for the parser and converter fuzz targets."""
import pathlib
import sys

source = pathlib.Path(sys.argv[1])
target = pathlib.Path(sys.argv[2])
target.mkdir(parents=True, exist_ok=True)
count = 0
for dat in sorted(source.rglob("*.dat")):
    text = dat.read_bytes()
    for n, test in enumerate(text.split(b"#data\n")[1:]):
        data = test.split(b"\n#errors", 1)[0]
        (target / f"{dat.stem}-{n}.html").write_bytes(data)
        count += 1
print(f"{count} seeds from {source}")
