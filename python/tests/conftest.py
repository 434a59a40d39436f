"""Shared fixtures: the morvane command to compare against, and the
project's example cases."""

import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "corpus"


@pytest.fixture(scope="session")
def cli():
    """The morvane command: $MORVANE_CLI (which must exist when set), else
    the release build's."""
    named = os.environ.get("MORVANE_CLI")
    path = Path(named) if named else ROOT / "build" / "cli" / "morvane"
    if not path.is_file():
        if named:
            pytest.fail(f"MORVANE_CLI={named} does not exist")
        pytest.skip(f"no morvane command at {path}; build it or set MORVANE_CLI")
    return str(path)


def run_cli(cli, args, stdin=b""):
    done = subprocess.run([cli, *args], input=stdin, capture_output=True, check=True)
    return done.stdout


def load_cases():
    """(id, html, options as keywords, the same as command flags) for every
    case in tests/cases; the format is described in tests/case_file.h."""
    cases = []
    for path in sorted((ROOT / "tests" / "cases").glob("*.txt")):
        name, options, html, section = None, "", None, None
        for line in path.read_text(encoding="utf-8").split("\n"):
            if section is None and line.startswith("### "):
                name, options, html = line[4:], "", None
            elif section is None and line.startswith("options:"):
                options = line[len("options:"):]
            elif line == "--- html":
                section, html = "html", []
            elif line.startswith("--- "):
                if section == "html":
                    cases.append((f"{path.stem}: {name}", "\n".join(html), *parse_options(options)))
                section = "expected"
            elif line == "===":
                section = None
            elif section == "html":
                html.append(line)
    return cases


def parse_options(line):
    kwargs, flags = {}, []
    for word in line.split():
        key, _, value = word.partition("=")
        name = "base_url" if key == "baseurl" else key
        flags.append("--" + name.replace("_", "-"))
        if value:
            kwargs[name] = int(value) if re.fullmatch(r"-?\d+", value) and name != "base_url" else value
            flags.append(value)
        else:
            kwargs[name] = True
    return kwargs, flags
