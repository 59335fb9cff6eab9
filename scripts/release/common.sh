# Shared by the release checks: the install tables and a tree's listing in their format.
# shellcheck shell=bash
release_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$release_dir/../.." && pwd)

# install_table PRESET: the expected "MODE TYPE PATH" lines of the preset's install, sorted.
install_table() {
  local table
  case $1 in
    linux | pkg-linux) table=install-linux.txt ;;
    win32 | win64 | pkg-win32 | pkg-win64) table=install-windows.txt ;;
    *) echo "no install table for preset $1" >&2; return 1 ;;
  esac
  grep -v -e '^#' -e '^$' "$release_dir/$table" | LC_ALL=C sort -k3
}

# members PATH: "MODE TYPE PATH" of an archive, a package or a folder, sorted by path.
members() {
  python3 "$release_dir/list_members.py" "$1" | cut -d' ' -f1-3 | LC_ALL=C sort -k3
}

# The version of this checkout, as the packages are named.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/${1:-pkg-linux}/CMakeCache.txt"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
