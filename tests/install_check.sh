#!/bin/sh
# install_check.sh [--library] BUILD SOURCE VERSION [CXXFLAGS] -- the
# installed tree as its users meet it: `cmake --install BUILD` into a scratch
# prefix; every program in bin/ answers --version with VERSION and runs from
# there (--library: a build of the library alone, no programs); the
# programs' own solver (lap.h) is not installed and lapqap::lap is the one
# target exported; package/consumer/consumer.cpp built with pkg-config
# (lapqap.pc) alone and with CMake (find_package), both run; and the tree
# added to another project by add_subdirectory defines no target whose name
# lacks the lapqap_ prefix.  CXXFLAGS: the
# sanitizer flags the installed library was built with, if any.  A shared
# library (BUILD_SHARED_LIBS=ON) must be the one the consumers load.
set -u
programs=1
if [ "${1:-}" = --library ]; then programs=0; shift; fi
build=$1 source=$(cd "$2" && pwd) version=$3 flags=${4:-}
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_check: $*"; exit 1; }
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install failed"; }

if [ $programs = 1 ]; then
for p in asgbench qaprelax qaponecut qapcuts lapsolve qapglb qapdnn qapqpb qapsolve qapsearch qapconvert; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not installed"
done
for p in qaprelax qaponecut qapcuts lapsolve qapglb qapdnn qapqpb qapsolve qapsearch qapconvert; do
  first=$("$prefix/bin/$p" --version | sed -n 1p)
  [ "$first" = "$p (lapqap) $version" ] || fail "bin/$p --version: '$first', expected '$p (lapqap) $version'"
done
out=$(printf '4 1 3\n2 0 5\n3 2 2\n' | "$prefix/bin/lapsolve") || fail "bin/lapsolve failed"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "total 5" ] || fail "bin/lapsolve: '$out'"
"$prefix/bin/qapglb" "$source/data/nug08.dat" | grep -q '^lower bound' || fail "bin/qapglb gave no lower bound"
printf '1 5\n0\n' | "$prefix/bin/asgbench" | grep -q 'dim *1 - lap cost' || fail "bin/asgbench solved nothing"
fi

# The programs' solver and the engines stay inside.
[ ! -e "$prefix/include/lapqap/solver" ] && [ ! -e "$prefix/include/lap.h" ] || fail "the programs' solver header is installed"
targets=$(cat "$prefix"/lib*/cmake/lapqap/lapqapTargets.cmake "$prefix"/lib/*/cmake/lapqap/lapqapTargets.cmake 2>/dev/null |
          sed -n 's/^add_library(\([^ ]*\) .*/\1/p' | sort -u | tr '\n' ' ')
[ "$targets" = "lapqap::lap " ] || fail "exported targets: '$targets', expected lapqap::lap alone"

# pkg-config alone.
pc=$(dirname "$(find "$prefix" -name lapqap.pc | head -n 1)")
[ -n "$pc" ] || fail "no lapqap.pc installed"
export PKG_CONFIG_PATH="$pc"
[ "$(pkg-config --modversion lapqap)" = "$version" ] || fail "pkg-config --modversion lapqap: $(pkg-config --modversion lapqap)"
libdir=$(pkg-config --variable=libdir lapqap)
# shellcheck disable=SC2046,SC2086
c++ -std=c++17 $flags $(pkg-config --cflags lapqap) "$source/package/consumer/consumer.cpp" -o "$tmp/consumer-pc" \
    $(pkg-config --libs lapqap) -Wl,-rpath,"$libdir" || fail "the consumer does not build with pkg-config"
"$tmp/consumer-pc" | grep -qF "consumer: lapqap $version," || fail "the pkg-config consumer failed"
if [ -e "$libdir/liblapqap.so" ]; then
  ldd "$tmp/consumer-pc" | grep -qF "$libdir/liblapqap.so" || fail "the consumer does not load $libdir/liblapqap.so"
  nm -D --defined-only "$libdir/liblapqap.so" | c++filt | grep -v ' lapqap::' | grep ' [TWV] ' &&
    fail "liblapqap.so exports names outside namespace lapqap"
fi

# CMake.
cmake -S "$source/package/consumer" -B "$tmp/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="$flags" >"$tmp/consumer.log" 2>&1 &&
  cmake --build "$tmp/consumer-build" >>"$tmp/consumer.log" 2>&1 || { cat "$tmp/consumer.log"; fail "the CMake consumer does not build"; }
"$tmp/consumer-build/consumer" | grep -qF "consumer: lapqap $version," || fail "the CMake consumer failed"
# add_subdirectory: every target the tree defines (with its default options
# as a subproject) is named lapqap_...
mkdir -p "$tmp/parent"
cat >"$tmp/parent/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.16)
project(parent CXX)
add_subdirectory("$source" lapqap)
function(targets_of dir)
  get_property(t DIRECTORY "\${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(s DIRECTORY "\${dir}" PROPERTY SUBDIRECTORIES)
  foreach(x \${t})
    message(STATUS "target: \${x}")
  endforeach()
  foreach(d \${s})
    targets_of("\${d}")
  endforeach()
endfunction()
targets_of("$source")
END
cmake -S "$tmp/parent" -B "$tmp/parent/build" >"$tmp/parent.log" 2>&1 || { cat "$tmp/parent.log"; fail "the tree does not configure as a subproject"; }
generic=$(sed -n 's/^-- target: //p' "$tmp/parent.log" | grep -v '^lapqap_' || true)
[ -z "$generic" ] || fail "add_subdirectory defines targets without the lapqap_ prefix: $generic"
grep -q '^-- target: lapqap_lap$' "$tmp/parent.log" || fail "no lapqap_lap target in the subproject"
what="lapqap.pc and the CMake package"
[ $programs = 0 ] || what="bin/, $what"
echo "install_check: $what of $prefix work; a subproject adds lapqap_ targets alone"
