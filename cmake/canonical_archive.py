#!/usr/bin/env python3
"""Rewrites a .tar.gz or .zip in place so that its bytes depend only on its members' names,
contents and executable bits: members sorted by name, every time SOURCE_DATE_EPOCH, owner
root:root (0:0), mode 0755 for folders and executables and 0644 for the rest, gzip without a
file name or a time. CPack's archives otherwise carry the staging tree's file times, owners and
folder order, which differ from one checkout to the next.

    canonical_archive.py ARCHIVE...   (SOURCE_DATE_EPOCH in the environment)
"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def canonical_mode(executable, folder):
    return 0o755 if folder or executable else 0o644


def rewrite_tar(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = [(m, source.extractfile(m).read() if m.isfile() else None) for m in source.getmembers()]
    members.sort(key=lambda member: member[0].name)
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.GNU_FORMAT) as target:
        for member, data in members:
            info = tarfile.TarInfo(member.name)
            info.type = member.type
            info.linkname = member.linkname
            info.mode = 0o777 if member.issym() else canonical_mode(member.mode & 0o111, member.isdir())
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            info.mtime = epoch
            info.size = len(data) if data is not None else 0
            target.addfile(info, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as output, gzip.GzipFile(filename="", mode="wb", fileobj=output, mtime=0,
                                                   compresslevel=9) as compressed:
        compressed.write(tar_bytes.getvalue())


def rewrite_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        members = [(info, b"" if info.is_dir() else source.read(info)) for info in source.infolist()]
    members.sort(key=lambda member: member[0].filename)
    # A zip time has no zone: the epoch's UTC time, for every member.
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path, "w") as target:
        for member, data in members:
            info = zipfile.ZipInfo(member.filename, date_time=stamp)
            info.create_system = 3  # Unix, so the modes below are read
            folder = member.is_dir()
            mode = canonical_mode((member.external_attr >> 16) & 0o111, folder)
            info.external_attr = (((0o040000 if folder else 0o100000) | mode) << 16) | (0x10 if folder else 0)
            info.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
            target.writestr(info, data, compresslevel=9)


def main(paths):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    for path in paths:
        if path.endswith(".tar.gz"):
            rewrite_tar(path, epoch)
        elif path.endswith(".zip"):
            rewrite_zip(path, epoch)
        else:
            sys.exit(f"canonical_archive.py: not a .tar.gz or .zip: {path}")


if __name__ == "__main__":
    main(sys.argv[1:])
