#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs the
# README's library example against it, once with find_package and once
# with pkg-config, and reads both man pages.
set -euo pipefail
build=$1 source=$2 compiler=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=$'## Notes\n\n- [home](https://example.org)\n- **bold** move\n'

sanitize=()
grep -q "^MORVANE_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" && sanitize=(-fsanitize=address,undefined)
cmake -S "$source/examples/consumer" -B "$prefix/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_EXE_LINKER_FLAGS="${sanitize[*]:-}" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
[ "$("$prefix/consumer/library_example")"$'\n' = "$expected" ] || { echo "find_package build printed the wrong text"; exit 1; }

PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/x86_64-linux-gnu/pkgconfig" \
  "$compiler" -std=c++20 "$source/examples/library_example.cpp" -o "$prefix/pc_example" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/x86_64-linux-gnu/pkgconfig" pkg-config --cflags --libs morvane) \
  "${sanitize[@]}"
[ "$("$prefix/pc_example")"$'\n' = "$expected" ] || { echo "pkg-config build printed the wrong text"; exit 1; }

[ -x "$prefix/bin/morvane" ] && [ -x "$prefix/bin/vantrelmorvane" ]
grep -qF -- "output\\-dir" "$prefix/share/man/man1/morvane.1"
grep -q "VANTREL_HTML" "$prefix/share/man/man1/vantrelmorvane.1"
if command -v man >/dev/null; then
  MANPATH="$prefix/share/man" man -P cat morvane 2>/dev/null | grep -q "output-dir"
fi
echo "installed package: 1 passed, 0 failed"
