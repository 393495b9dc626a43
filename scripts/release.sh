#!/usr/bin/env bash
# Builds a signed update package and its manifest from a built tree.
#
#   scripts/release.sh [--notes TEXT] [--out DIR] BUILD_DIR VERSION BASE_URL SECRET_KEY
#
# BUILD_DIR   a configured and built CMake tree of zelkor-desktop
# VERSION     the release's semantic version, e.g. 1.4.0
# BASE_URL    the https address the package will be served from (no trailing "/")
# SECRET_KEY  the minisign secret key file; it must live outside this repository
#
# Installs BUILD_DIR into a staging prefix (cmake --install), packs
# bin/zelkor-desktop and lib/zelkor-desktop/*.so into
# zelkor-desktop-VERSION-PLATFORM.tar.gz, signs it with minisign (trusted
# comment "zelkor-desktop VERSION") and writes latest.json beside it, in DIR
# (default BUILD_DIR/release). Publish both files; latest.json goes to the
# endpoint the program checks.
set -euo pipefail

usage() {
  sed -n '4,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
die() {
  echo "release: $*" >&2
  exit 1
}

notes=""
out_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --notes) [ $# -ge 2 ] || usage; notes="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out_dir="$2"; shift 2 ;;
    --help | -h) usage ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 4 ] || usage
build_dir="$1"
version="$2"
base_url="${3%/}"
secret_key="$4"

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"

# 1. The secret key stays out of the repository, even through a link.
key_real="$(realpath -m -- "$secret_key")"
case "$key_real/" in
  "$repo"/*) die "the secret key $secret_key lies inside the repository ($repo); keep it elsewhere" ;;
esac
[ -f "$key_real" ] || die "no secret key file at $secret_key"

# 2. The arguments.
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$'
[[ "$version" =~ $semver ]] || die "$version is not a semantic version (MAJOR.MINOR.PATCH)"
[[ "$base_url" == https://* ]] || die "the base address must be https://...; got $base_url"
[ -f "$build_dir/cmake_install.cmake" ] || die "$build_dir is not a configured CMake build folder"
case "$(uname -m)" in
  x86_64) platform=linux-x86_64 ;;
  aarch64 | arm64) platform=linux-aarch64 ;;
  *) die "no update platform name for the machine $(uname -m)" ;;
esac
out_dir="${out_dir:-$build_dir/release}"
for tool in cmake tar gzip minisign base64 python3; do
  command -v "$tool" >/dev/null || die "$tool is needed"
done

# 3. Stage the installed files.
staging="$(mktemp -d "${TMPDIR:-/tmp}/zelkor-release-XXXXXX")"
trap 'rm -rf "$staging"' EXIT
cmake --install "$build_dir" --prefix "$staging/prefix" >/dev/null
[ -f "$staging/prefix/bin/zelkor-desktop" ] || die "cmake --install put no bin/zelkor-desktop into the staging prefix"
members=(bin/zelkor-desktop)
shopt -s nullglob
for so in "$staging"/prefix/lib/zelkor-desktop/*.so; do
  members+=("lib/zelkor-desktop/$(basename "$so")")
done
shopt -u nullglob

# 4. Pack: regular files only, names relative to the prefix, no owner names.
mkdir -p "$out_dir"
package_name="zelkor-desktop-$version-$platform.tar.gz"
package="$out_dir/$package_name"
tar --create --format=gnu --owner=0 --group=0 --numeric-owner --dereference \
  --directory="$staging/prefix" "${members[@]}" | gzip -n -9 >"$package"

# 5. Sign (minisign asks for the key's password, if it has one).
rm -f "$package.minisig"
minisign -S -s "$key_real" -m "$package" -x "$package.minisig" -t "zelkor-desktop $version"

# 6. The manifest.
pub_date="$(date -u +%Y-%m-%dT%H:%M:%SZ)"
signature="$(base64 -w0 "$package.minisig")"
python3 - "$version" "$notes" "$pub_date" "$platform" "$base_url/$package_name" "$signature" \
  >"$out_dir/latest.json" <<'PY'
import json, sys
version, notes, pub_date, platform, url, signature = sys.argv[1:]
json.dump({"version": version, "notes": notes or None, "pub_date": pub_date,
           "platforms": {platform: {"url": url, "signature": signature}}},
          sys.stdout, ensure_ascii=False, indent=2)
print()
PY

echo "release: $package"
echo "release: $out_dir/latest.json"
