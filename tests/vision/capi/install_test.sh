#!/usr/bin/env bash
# Builds the libraries and tools alone, as the README's install lines do, installs them into a
# temporary prefix, checks the installed vistel-track, then builds two programs outside the
# project against them, one with pkg-config and one with find_package(Vistel), and runs them
# on the test pattern.
#
# usage: install_test.sh <source dir> <project folder> <consumer source dir>
# The project folder shows the source tree (tests/harness/mirror_source.sh) and keeps the
# README's build folder, build-install, between runs. Tools come from CMAKE, CTEST, CC, CXX,
# PKG_CONFIG, GENERATOR; SANITIZE_FLAGS go to every compile and link, the libraries' and the
# outside programs' (the sanitizer build's programs need its runtime).
set -euo pipefail
source=$1
project=$2
consumer=$3
: "${CMAKE:=cmake}" "${CTEST:=ctest}" "${CC:=cc}" "${CXX:=c++}" "${PKG_CONFIG:=pkg-config}"
: "${GENERATOR:=Ninja}" "${SANITIZE_FLAGS:=}"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vistel-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAILED: $*" >&2; exit 1; }

# The README's lines: the libraries and tools, without tests, benchmarks and sketches.
configure="cmake -S . -B build-install -G Ninja -DVISTEL_BUILD_TESTS=OFF -DVISTEL_BUILD_BENCH=OFF -DVISTEL_BUILD_EXAMPLES=OFF"
grep -qxF "$configure" "$source/README.md" || fail "the README has no line '$configure'"
"$source/tests/harness/mirror_source.sh" "$source" "$project"
tree=$project/build-install
echo "== ${configure/cmake/$CMAKE} (in $project)"
(cd "$project" && CXXFLAGS=$SANITIZE_FLAGS LDFLAGS=$SANITIZE_FLAGS \
    "$CMAKE" -S . -B build-install -G "$GENERATOR" -DVISTEL_BUILD_TESTS=OFF \
    -DVISTEL_BUILD_BENCH=OFF -DVISTEL_BUILD_EXAMPLES=OFF -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_CXX_COMPILER="$CXX") >"$tmp/configure-tree.log" 2>&1 \
    || { cat "$tmp/configure-tree.log"; fail "configure the libraries"; }
"$CMAKE" --build "$tree" >"$tmp/build-tree.log" 2>&1 || { cat "$tmp/build-tree.log"; fail "build the libraries"; }
for folder in tests bench viewer examples; do
    [ ! -e "$tree/$folder" ] || fail "the libraries' build has $folder/"
done
"$CTEST" --test-dir "$tree" -N | grep -qx "Total Tests: 0" || fail "the libraries' build registers tests"

echo "== cmake --install $tree --prefix $prefix"
"$CMAKE" --install "$tree" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }

# The library, its SONAME and links, and only the headers a user needs.
lib=$(find "$prefix" -name 'libvistel.so.2.0.0' -print -quit)
[ -n "$lib" ] || fail "libvistel.so.2.0.0 not installed"
libdir=$(dirname "$lib")
[ "$(readlink "$libdir/libvistel.so.2")" = libvistel.so.2.0.0 ] || fail "libvistel.so.2 link"
[ "$(readlink "$libdir/libvistel.so")" = libvistel.so.2 ] || fail "libvistel.so link"
readelf -d "$lib" | grep -q 'SONAME.*\[libvistel\.so\.2\]' || fail "SONAME is not libvistel.so.2"
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
# The engine's two, and the sketch host's and the support library's beside them.
expected="./vistel/files.h ./vistel/geometry.h ./vistel/interaction.h ./vistel/lists.h ./vistel/picture.h \
./vistel/sketch.h ./vistel/text.h ./vistel/vistel.h ./vistel/vistel_c.h "
[ "$headers" = "$expected" ] || fail "installed headers: $headers"
[ -f "$libdir/cmake/Vistel/VistelConfig.cmake" ] || fail "VistelConfig.cmake"
# The tracker command, which finds the library beside it.
[ -x "$prefix/bin/vistel-track" ] || fail "vistel-track not installed"
env -u LD_LIBRARY_PATH "$prefix/bin/vistel-track" --help >"$tmp/track-help.out" \
    || fail "installed vistel-track --help"
grep -q -- '--tuio HOST' "$tmp/track-help.out" || fail "installed vistel-track --help text"
[ -f "$libdir/cmake/Vistel/VistelConfigVersion.cmake" ] || fail "VistelConfigVersion.cmake"

# pkg-config sees only the temporary prefix, so nothing of GStreamer, GTK or X11 is needed.
pcdir=$libdir/pkgconfig
[ -f "$pcdir/vistel.pc" ] || fail "vistel.pc"
export PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH=
[ "$("$PKG_CONFIG" --modversion vistel)" = 2.0.0 ] || fail "pkg-config version"
flags=$("$PKG_CONFIG" --cflags --libs vistel)
echo "== pkg-config --cflags --libs vistel: $flags"
case "$flags" in *gst*|*gtk*|*glib*) fail "pkg-config flags name private dependencies: $flags" ;; esac

expect() { # program output file, label
    grep -qx 'version BETA 2.0' "$1" || fail "$2: version line"
    grep -qx 'start 0' "$1" || fail "$2: start status"
    grep -qx 'new frames 10' "$1" || fail "$2: ten new frames after ten waits"
    case $2 in
        *cxx) grep -qx 'size 160x120' "$1" || fail "$2: size"
              grep -qx 'c version ""' "$1" || fail "$2: C version without engine" ;;
        *) grep -qEx 'globCount [0-9]+' "$1" || fail "$2: globCount"
           grep -qx 'after stop ""' "$1" || fail "$2: version after stop" ;;
    esac
    echo "== $2 ok: $(tr '\n' ';' <"$1")"
}

echo "== C program with pkg-config"
# shellcheck disable=SC2086 # the flags are words on purpose
"$CC" $SANITIZE_FLAGS -o "$tmp/hello_pc" "$consumer/hello.c" $flags
LD_LIBRARY_PATH=$libdir VISTEL_SOURCE=pattern "$tmp/hello_pc" >"$tmp/pc.out" || { cat "$tmp/pc.out"; fail "hello_pc ran"; }
expect "$tmp/pc.out" hello_pc

echo "== C and C++ programs with find_package(Vistel)"
"$CMAKE" -S "$consumer" -B "$tmp/consumer" -G "$GENERATOR" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_C_FLAGS="$SANITIZE_FLAGS" -DCMAKE_CXX_FLAGS="$SANITIZE_FLAGS" >"$tmp/configure.log" \
    || { cat "$tmp/configure.log"; fail "configure the consumer"; }
"$CMAKE" --build "$tmp/consumer" >"$tmp/build.log" || { cat "$tmp/build.log"; fail "build the consumer"; }
# The consumer's build tree finds the library through the RPATH that CMake gives it.
for p in hello_c hello_cxx; do
    VISTEL_SOURCE=pattern "$tmp/consumer/$p" >"$tmp/$p.out" || { cat "$tmp/$p.out"; fail "$p ran"; }
    expect "$tmp/$p.out" "$p"
done
echo "install test: all checks passed"
