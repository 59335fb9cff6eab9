# Shared by the release checks: the install tables and a tree's listing in their format.
# shellcheck shell=bash
release_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$release_dir/../.." && pwd)

# install_table PRESET: the expected "MODE TYPE PATH" lines of the preset's install, sorted.
install_table() {
  local tables
  case $1 in
    linux | pkg-linux) tables=(install-linux.txt) ;;
    win32 | pkg-win32) tables=(install-windows.txt) ;;
    # The 64-bit zip carries Vastrel.clap too: CLAP hosts are 64-bit.
    win64 | pkg-win64) tables=(install-windows.txt install-win64.txt) ;;
    *) echo "no install table for preset $1" >&2; return 1 ;;
  esac
  grep -hv -e '^#' -e '^$' "${tables[@]/#/$release_dir/}" | LC_ALL=C sort -k3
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
