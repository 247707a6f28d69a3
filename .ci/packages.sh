#!/usr/bin/env bash
# Packages: makes each through its workflow preset and checks what it holds: the Linux .tar.gz
# and Debian package in build/, the Windows .zip in build-windows/, and the s390x .tar.gz and
# Debian package in build-s390x/. Each Debian package must pass lintian without an error or a
# warning. The native Debian package is then installed on this machine with dpkg, run once on
# the sample disk image (its outputs must equal those of the build's own program), its man pages
# looked up, and removed again.
#
# Usage: .ci/packages.sh   (as root; the cross compilers must be installed, as .ci/cross.sh does)
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

step() { echo "== $* (at ${SECONDS}s)"; }
fail() { echo "$*" >&2; exit 1; }

# lintian checks the Debian packages; man-db looks up the installed man pages.
missing=()
command -v lintian >/dev/null || missing+=(lintian)
command -v man >/dev/null || missing+=(man-db)
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  # The package lists are fetched only when the ones at hand (say from .ci/run) do not serve.
  apt-get install -y --no-install-recommends "${missing[@]}" || {
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  }
fi

# Fails unless every name after the first argument ends one of the lines of the listing in $1.
expect_listed() {
  local listing=$1 name
  shift
  for name in "$@"; do
    grep -qE "(^|/)$name\$" <<<"$listing" || fail "the package lacks $name"
  done
}

# The one file that matches the pattern $1.
one_file() {
  local files
  mapfile -t files < <(compgen -G "$1")
  [ ${#files[@]} -eq 1 ] || fail "expected one file $1, found ${#files[@]}"
  echo "${files[0]}"
}

# Removes the packages an earlier run left in the build directory $1, so each check sees the new ones.
remove_old_packages() {
  find "$1" -maxdepth 1 -type f -name 'soundext[-_]*' \( -name '*.tar.gz' -o -name '*.deb' -o -name '*.zip' \) -delete
}

# The programs a build directory made, from the list its configuration wrote.
programs_of() {
  local programs_file=$1/programs.txt
  [ -s "$programs_file" ] || fail "no $programs_file"
  cat "$programs_file"
}

# Checks the archive $1 (a .tar.gz or .zip) for the files named after it, and shows its size.
check_archive() {
  local archive=$1 listing
  shift
  listing=$(cmake -E tar tf "$archive")
  expect_listed "$listing" "$@"
  echo "$archive: $(wc -l <<<"$listing") entries"
}

# Lists the Debian package $1, checks its control fields (architecture $2) and that it holds the
# programs named after them, each with its man page, the README and Debian's documents (the
# licence in the copyright file, not as LICENSE), and has lintian check it.
check_debian_package() {
  local deb=$1 architecture=$2 listing field
  shift 2
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  for field in Package Version Maintainer Section Priority Description; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "$deb has no $field field"
  done
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$architecture" ] || fail "$deb is not for $architecture"
  listing=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
  expect_listed "$listing" "${@/#/usr\/bin\/}" "${@/%/.1.gz}" usr/share/man/man1/soundext.1.gz \
    usr/share/doc/soundext/README.md usr/share/doc/soundext/copyright \
    usr/share/doc/soundext/changelog.gz usr/share/lintian/overrides/soundext
  ! grep -q '/LICENSE$' <<<"$listing" || fail "$deb holds LICENSE beside its copyright file"
  lintian --display-info --fail-on error,warning "$deb" || fail "lintian finds errors or warnings in $deb"
}

step "native packages: .tar.gz and Debian package"
[ ! -d build ] || remove_old_packages build
cmake --workflow --preset native-package
mapfile -t programs < <(programs_of build)
native_tgz=$(one_file "build/soundext-*-Linux-*.tar.gz")
check_archive "$native_tgz" "${programs[@]/#/bin/}" "${programs[@]/%/.1.gz}" \
  share/doc/soundext/README.md share/doc/soundext/LICENSE
native_deb=$(one_file "build/soundext_*_$(dpkg --print-architecture).deb")
check_debian_package "$native_deb" "$(dpkg --print-architecture)" "${programs[@]}"

step "Windows package: .zip"
[ ! -d build-windows ] || remove_old_packages build-windows
cmake --workflow --preset windows-package
mapfile -t programs < <(programs_of build-windows)
windows_zip=$(one_file "build-windows/soundext-*-win64.zip")
check_archive "$windows_zip" "${programs[@]/%/.exe}" README.md LICENSE

step "s390x packages: .tar.gz and Debian package"
[ ! -d build-s390x ] || remove_old_packages build-s390x
cmake --workflow --preset s390x-package
mapfile -t programs < <(programs_of build-s390x)
s390x_tgz=$(one_file "build-s390x/soundext-*-Linux-s390x.tar.gz")
check_archive "$s390x_tgz" "${programs[@]/#/bin/}" \
  "${programs[@]/%/.1.gz}" share/doc/soundext/README.md
s390x_deb=$(one_file "build-s390x/soundext_*_s390x.deb")
check_debian_package "$s390x_deb" s390x "${programs[@]}"

step "Debian package: installed, run on the sample image, man pages, removed"
mapfile -t programs < <(programs_of build)
work=$(mktemp -d)
remove_package() {
  dpkg --remove soundext >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap remove_package EXIT
dpkg --install "$native_deb"
for program in "${programs[@]}"; do
  [ -x "/usr/bin/$program" ] || fail "the package did not install /usr/bin/$program"
  man -w "$program"
done
page=$(man soundext-a)
grep -q EDITIONS <<<"$page" || fail "man soundext-a does not show the programs' page"
build/make-sample-d88 "$work/sample.d88"
mkdir "$work/installed" "$work/built"
env -C "$work/installed" /usr/bin/soundext-a ../sample.d88 >"$work/installed.txt"
env -C "$work/built" "$PWD/build/soundext-a" ../sample.d88 >"$work/built.txt"
cat "$work/installed.txt"
cmp "$work/built.txt" "$work/installed.txt"
diff -r "$work/built" "$work/installed"
[ -s "$work/installed/ADPCM" ] || fail "/usr/bin/soundext-a wrote no ADPCM"
# soundext puts the same files in a folder beside the image.
/usr/bin/soundext "$work/sample.d88"
diff -r "$work/built" "$work/sample"
page=$(man soundext)
grep -q "whole collection" <<<"$page" || fail "man soundext does not show the collection program's page"
page=$(man soundext-b)
grep -q EDITIONS <<<"$page" || fail "man soundext-b does not show the programs' page"
dpkg --remove soundext
[ ! -e /usr/bin/soundext-a ] || fail "dpkg --remove left /usr/bin/soundext-a"

step "packages passed"
