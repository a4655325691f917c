#!/usr/bin/env bash
# Installs with apt-get what `make test` needs and this machine lacks: the build tools, GoogleTest
# and Google Benchmark, the independent LZH tools the codec is checked against, the Debian option
# ROMs used as test material and the SVG renderer that the picture of an image is drawn with. Does
# nothing when all of it is here. Runs apt-get as root, through sudo for anybody else. On a machine
# without apt-get it names what is missing and leaves the rest to the build (the tests that need an
# LZH tool, a ROM or the renderer skip without it). The mingw-w64 cross-compiler and Wine build
# and run the Windows build.
set -euo pipefail

missing=()
# Programs, by the command they put on PATH (a cmake or compiler from elsewhere is fine too).
for pair in cmake:cmake ninja:ninja-build g++:g++ python3:python3 lhasa:lhasa 7zz:7zip jlha:jlha-utils strace:strace rsvg-convert:librsvg2-bin \
            x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix wine:wine; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
done
# Libraries, data and the 64-bit Wine loader, by package.
if command -v dpkg >/dev/null 2>&1; then
  for pkg in libgtest-dev libbenchmark-dev zlib1g-dev seabios ipxe-qemu iucode-tool wine64; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "test-deps: no apt-get here; install these (or their equivalents) yourself: ${missing[*]}" >&2
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "test-deps: missing ${missing[*]}; run as root or install sudo" >&2; exit 1; }
  as_root=(sudo)
fi
apt() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

echo "test-deps: installing ${missing[*]}"
apt update -qq
# A release that lacks one of the packages (an older one without 7zip, say) still gets the rest.
install=()
for pkg in "${missing[@]}"; do
  if apt-cache show "$pkg" >/dev/null 2>&1; then install+=("$pkg"); else echo "test-deps: no package $pkg here" >&2; fi
done
[ ${#install[@]} -eq 0 ] || apt install -y -qq --no-install-recommends "${install[@]}"
