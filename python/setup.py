"""Builds morvane._morvane from the library's sources in the parent folder.

Nothing is downloaded: the build takes setuptools and pybind11 from the
environment (pip install --no-build-isolation) and ICU (and, while the
library still uses it, Gumbo) through pkg-config. Sources compile in
parallel, MORVANE_BUILD_JOBS at a time (default: one per core); a rebuild
with the same compiler and flags recompiles only what changed, headers
included.
"""

import hashlib
import os
import re
import shlex
import subprocess
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = Path(__file__).resolve().parent
root = here.parent


def pkg_config(*args):
    try:
        out = subprocess.run(["pkg-config", *args], check=True, capture_output=True, text=True)
    except FileNotFoundError:
        raise SystemExit("pkg-config is needed to find ICU (Debian: apt-get install pkg-config)")
    except subprocess.CalledProcessError as e:
        raise SystemExit(f"pkg-config {' '.join(args)} failed: {e.stderr.strip()}")
    return shlex.split(out.stdout)


def has_package(name):
    return subprocess.run(["pkg-config", "--exists", name]).returncode == 0


def version():
    text = (root / "CMakeLists.txt").read_text()
    return re.search(r"project\(Morvane VERSION (\S+)", text).group(1)


class BuildPerFlags(build_ext):
    """Objects of builds with other compilers or flags (a sanitizer build,
    say) go to a folder of their own, so that up_to_date never mixes them,
    and a change of flags since the last build links the module again."""

    def finalize_options(self):
        super().finalize_options()
        names = ("CC", "CXX", "CFLAGS", "CPPFLAGS", "CXXFLAGS", "LDFLAGS", "LDSHARED")
        key = "\0".join(os.environ.get(n, "") for n in names)
        self.flags_key = hashlib.sha1(key.encode()).hexdigest()[:12]
        self.stamp = Path(self.build_temp) / "last-flags"
        if not self.stamp.is_file() or self.stamp.read_text() != self.flags_key:
            self.force = True
        self.build_temp = os.path.join(self.build_temp, self.flags_key)

    def run(self):
        super().run()
        self.stamp.write_text(self.flags_key)


def up_to_date(obj, src):
    """False when obj is older than any file its compiler-written .d lists."""
    depfile = Path(obj).with_suffix(".d")
    try:
        deps = depfile.read_text().replace("\\\n", " ").split(":", 1)[1].split()
        built = os.stat(obj).st_mtime
        return all(os.stat(d).st_mtime <= built for d in deps)
    except (OSError, IndexError):
        return False


# Headers, so that a change to one rebuilds the extension at all; which
# objects recompile is then up_to_date's call.
headers = sorted(str(p) for d in ("Morvane", "Morvane/html", "vantrelmorvane", "cli", "python/src")
                 for p in (root / d).glob("*.h"))
packages = ["icu-uc", "icu-i18n"] + (["gumbo"] if has_package("gumbo") else [])
sources = sorted(
    str(p)
    for p in [
        *root.glob("Morvane/*.cpp"),
        *root.glob("Morvane/html/*.cpp"),
        root / "vantrelmorvane/markdownify.cpp",
        root / "cli/decode.cpp",
        root / "cli/output.cpp",
        here / "src/module.cpp",
    ]
)

ParallelCompile("MORVANE_BUILD_JOBS", default=0, needs_recompile=lambda o, s: not up_to_date(o, s)).install()

setup(
    name="morvane",
    version=version(),
    description="HTML to Markdown, byte for byte as the morvane command writes it",
    packages=["morvane"],
    package_data={"morvane": ["__init__.pyi", "py.typed"]},
    ext_modules=[
        Pybind11Extension(
            "morvane._morvane",
            sources,
            depends=headers,
            cxx_std=20,
            include_dirs=[str(root / d) for d in ("Morvane", "vantrelmorvane", "cli")],
            define_macros=[("MORVANE_VERSION", f'"{version()}"')],
            extra_compile_args=["-O2", "-MMD", *pkg_config("--cflags", *packages)],
            extra_link_args=pkg_config("--libs", *packages),
        )
    ],
    cmdclass={"build_ext": BuildPerFlags},
    python_requires=">=3.9",
    zip_safe=False,
)
