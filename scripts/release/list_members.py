#!/usr/bin/env python3
"""Lists what an archive holds, one member a line: MODE TYPE PATH OWNER MTIME, with MODE in
octal, TYPE d (folder), f (file) or l (link), PATH without a leading "./" or a trailing "/",
OWNER uid:gid. Reads .tar.gz, .zip and .deb (its data member), or a folder (OWNER and MTIME
from the files).

    list_members.py ARCHIVE_OR_FOLDER
"""
import io
import os
import stat
import sys
import tarfile
import zipfile


def tar_lines(fileobj):
    with tarfile.open(fileobj=fileobj) as archive:
        for m in archive.getmembers():
            kind = "d" if m.isdir() else "l" if m.issym() else "f"
            yield m.mode & 0o7777, kind, m.name, f"{m.uid}:{m.gid}", m.mtime


def deb_data(path):
    """The data.tar.* member of a .deb (an ar archive)."""
    with open(path, "rb") as f:
        if f.read(8) != b"!<arch>\n":
            sys.exit(f"{path}: not a Debian package")
        while header := f.read(60):
            name = header[:16].decode().strip().rstrip("/")
            size = int(header[48:58])
            data = f.read(size)
            f.read(size % 2)
            if name.startswith("data.tar"):
                return io.BytesIO(data)
    sys.exit(f"{path}: no data member")


def zip_lines(path):
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            mode = info.external_attr >> 16
            kind = "d" if info.is_dir() else "l" if stat.S_ISLNK(mode) else "f"
            yield mode & 0o7777, kind, info.filename, "-", info.date_time


def folder_lines(root):
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            kind = "d" if stat.S_ISDIR(st.st_mode) else "l" if stat.S_ISLNK(st.st_mode) else "f"
            yield st.st_mode & 0o7777, kind, os.path.relpath(path, root), f"{st.st_uid}:{st.st_gid}", int(st.st_mtime)


def main(path):
    if os.path.isdir(path):
        lines = folder_lines(path)
    elif path.endswith(".deb"):
        lines = tar_lines(deb_data(path))
    elif path.endswith(".zip"):
        lines = zip_lines(path)
    else:
        with open(path, "rb") as f:
            lines = list(tar_lines(io.BytesIO(f.read())))
    for mode, kind, name, owner, mtime in lines:
        name = name[2:] if name.startswith("./") else name
        name = name.rstrip("/")
        if name and name != ".":
            print(f"{mode:o} {kind} {name} {owner} {mtime}")


if __name__ == "__main__":
    main(sys.argv[1])
