#!/usr/bin/python3
"""Checks a built Vastrel.dll as a host's loader and the file's properties dialog see it:
machine, exports, imported DLLs, version record, manifest and the editor's pictures.

Prints one line per check and exits 1 when any fails.

usage: check_dll.py --machine 0x14c|0x8664 path/to/Vastrel.dll
"""

import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

import pefile

RT_VERSION = 16
RT_MANIFEST = 24
LANG_EN_US = 1033

IMAGE_FILE_DLL = 0x2000
OPTIONAL_MAGIC = {0x14C: 0x10B, 0x8664: 0x20B}  # PE32 for i386, PE32+ for x86-64

# DLLs every Windows installation has. A host must be able to load the module from any folder
# with nothing beside it, so nothing from the compiler's own runtime may be imported.
SYSTEM_DLLS = {
    "kernel32.dll", "kernelbase.dll", "ntdll.dll", "user32.dll", "gdi32.dll", "ole32.dll",
    "oleaut32.dll", "msvcrt.dll", "ucrtbase.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",
    "comctl32.dll", "comdlg32.dll", "winmm.dll", "version.dll", "imm32.dll", "uxtheme.dll",
    "msimg32.dll",
}
SYSTEM_DLL_PREFIXES = ("api-ms-win-crt-", "api-ms-win-core-")

EXPECTED_STRINGS = {
    "FileDescription": "VST Effect Plug-In",
    "FileVersion": "1.007",
    "ProductVersion": "1, 0, 0, 1",
    "InternalName": "Vastrel",
    "PrivateBuild": "Vastrel",
    "OriginalFilename": "Vastrel.dll",
    "Comments": "",
    "LegalTrademarks": "",
    "ProductName": "",
    "SpecialBuild": "",
}

PICTURES = {128: (171, 149), 129: (55, 114), 130: (32, 3840), 131: (171, 149)}


class Report:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what, detail=""):
        print(("ok    " if ok else "FAIL  ") + what + ("" if ok or not detail else ": " + detail))
        if not ok:
            self.failures += 1
        return ok

    def equal(self, what, actual, expected):
        return self.check(actual == expected, what, f"got {actual!r}, expected {expected!r}")


# --- resources -----------------------------------------------------------------------------

def resource_type_name(entry):
    return str(entry.name) if entry.name is not None else entry.id


def find_resources(pe, type_key, name_key):
    """(language id, bytes) of every language of one resource; type and name are ids or strings."""
    found = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if resource_type_name(type_entry) != type_key:
            continue
        for name_entry in type_entry.directory.entries:
            if resource_type_name(name_entry) != name_key:
                continue
            for lang_entry in name_entry.directory.entries:
                rva = lang_entry.data.struct.OffsetToData
                size = lang_entry.data.struct.Size
                found.append((lang_entry.id, pe.get_data(rva, size)))
    return found


# --- version record ------------------------------------------------------------------------

class Block:
    def __init__(self, key, is_text, value, children):
        self.key, self.is_text, self.value, self.children = key, is_text, value, children

    def child(self, key):
        matches = [c for c in self.children if c.key == key]
        return matches[0] if len(matches) == 1 else None

    def text(self):
        return self.value.decode("utf-16-le").split("\0", 1)[0]


def align4(n):
    return (n + 3) & ~3


def parse_block(data, offset):
    """One VS_VERSIONINFO node: length, value length, type, key, value, children."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise ValueError(f"block at {offset} claims {length} bytes")
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError(f"unterminated key at {offset}")
    key = data[pos:key_end].decode("utf-16-le")
    pos = align4(key_end + 2)
    # Text values count characters, binary ones bytes.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[pos:min(pos + value_bytes, end)]
    pos = align4(pos + value_bytes)
    children = []
    while pos < end:
        child, child_end = parse_block(data, pos)
        children.append(child)
        pos = align4(child_end)
    return Block(key, value_type == 1, value, children), end


def check_version_record(pe, report):
    versions = find_resources(pe, RT_VERSION, 1)
    if not report.equal("one version record (type 16, id 1)", len(versions), 1):
        return
    language, data = versions[0]
    report.equal("version record language", language, LANG_EN_US)
    try:
        root, _ = parse_block(data, 0)
    except (ValueError, struct.error) as error:
        report.check(False, "version record parses", str(error))
        return
    report.equal("version record key", root.key, "VS_VERSION_INFO")

    if report.check(len(root.value) >= 52, "fixed file information present", f"{len(root.value)} bytes"):
        fixed = struct.unpack_from("<13I", root.value, 0)
        signature, _, file_ms, file_ls, product_ms, product_ls, mask, flags, os_, type_, subtype = fixed[:11]
        report.equal("fixed information signature", hex(signature), hex(0xFEEF04BD))
        report.equal("fixed file version", (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
                     (1, 0, 0, 1))
        report.equal("fixed product version",
                     (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF), (1, 0, 0, 1))
        report.equal("file flags", hex(flags), hex(0x20))
        report.equal("file flags mask", hex(mask), hex(0))
        report.equal("file OS", os_, 4)
        report.equal("file type", type_, 2)
        report.equal("file subtype", subtype, 0)

    string_info = root.child("StringFileInfo")
    if report.check(string_info is not None, "one StringFileInfo block"):
        tables = [t.key.lower() for t in string_info.children]
        if report.equal("string tables", tables, ["080004e4"]):
            strings = {s.key: s.text() for s in string_info.children[0].children}
            for key, expected in EXPECTED_STRINGS.items():
                report.equal(f"string {key}", strings.get(key), expected)
            company = strings.get("CompanyName")
            report.check(company is not None and company.startswith("Corvane"), "string CompanyName",
                         f"got {company!r}, expected it to start with 'Corvane'")
            copyright_ = strings.get("LegalCopyright")
            report.check(bool(copyright_), "string LegalCopyright is not empty", f"got {copyright_!r}")

    var_info = root.child("VarFileInfo")
    translation = var_info.child("Translation") if var_info is not None else None
    if report.check(translation is not None, "VarFileInfo Translation present"):
        pairs = [struct.unpack_from("<HH", translation.value, i) for i in range(0, len(translation.value) - 3, 4)]
        report.equal("translation (language, code page)", [(hex(l), c) for l, c in pairs], [(hex(0x0800), 1252)])


# --- manifest ------------------------------------------------------------------------------

def check_manifest(pe, report):
    manifests = find_resources(pe, RT_MANIFEST, 2)
    if not report.equal("one manifest (type 24, id 2)", len(manifests), 1):
        return
    try:
        document = ElementTree.fromstring(manifests[0][1].rstrip(b"\0 \r\n\t"))
    except ElementTree.ParseError as error:
        report.check(False, "manifest is well-formed XML", str(error))
        return
    levels = [e for e in document.iter() if e.tag.split("}")[-1] == "requestedExecutionLevel"]
    if report.equal("requestedExecutionLevel elements", len(levels), 1):
        report.equal("execution level", levels[0].get("level"), "asInvoker")
        report.equal("uiAccess", levels[0].get("uiAccess"), "false")


# --- pictures ------------------------------------------------------------------------------

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def png_problem(data, expected_size):
    """None when the bytes are a complete, non-interlaced PNG of that size, else what is wrong."""
    if not data.startswith(PNG_SIGNATURE):
        return "no PNG signature"
    pos, chunks = len(PNG_SIGNATURE), []
    while pos + 12 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if zlib.crc32(kind + body) != crc:
            return f"bad CRC in {kind!r} chunk"
        chunks.append((kind, body))
        pos += 12 + length
        if kind == b"IEND":
            break
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return "chunks do not run from IHDR to IEND"
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (width, height) != expected_size:
        return f"{width}x{height}, expected {expected_size[0]}x{expected_size[1]}"
    if colour not in PNG_CHANNELS or interlace != 0:
        return f"colour type {colour}, interlace {interlace}"
    try:
        pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    except zlib.error as error:
        return f"image data does not inflate: {error}"
    row = 1 + (width * PNG_CHANNELS[colour] * depth + 7) // 8
    if len(pixels) != row * height:
        return f"{len(pixels)} bytes of image data, expected {row * height}"
    return None


def check_pictures(pe, report):
    for picture_id, size in PICTURES.items():
        found = find_resources(pe, "PNG", picture_id)
        if report.equal(f"PNG resource {picture_id} present once", len(found), 1):
            problem = png_problem(found[0][1], size)
            report.check(problem is None, f"PNG resource {picture_id} decodes to {size[0]}x{size[1]}", problem or "")


# --- exports and imports -------------------------------------------------------------------

def summary(items, shown=6):
    items = list(items)
    return repr(items) if len(items) <= shown else f"{len(items)} entries, first {items[:shown]!r}"


def check_exports(pe, report):
    if not report.check(hasattr(pe, "DIRECTORY_ENTRY_EXPORT"), "export table present"):
        return
    exports = pe.DIRECTORY_ENTRY_EXPORT
    report.equal("export table module name", exports.name, b"Vastrel.dll")
    table = sorted((s.ordinal, s.name.decode() if s.name else None, s.address, s.forwarder) for s in exports.symbols)
    expected = [(1, "VSTPluginMain"), (2, "main")]
    named = [(o, n) for o, n, _, _ in table]
    report.check(named == expected, "exports by ordinal", f"got {summary(named)}, expected {expected!r}")
    entries = [(n, a, f) for o, n, a, f in table if (o, n) in expected]
    report.check(all(f is None for _, _, f in entries), "entry points are not forwarded")
    addresses = {a for _, a, _ in entries}
    report.check(len(entries) == 2 and len(addresses) == 1, "VSTPluginMain and main are the same address",
                 ", ".join(f"{n}={a:#x}" for n, a, _ in entries))
    for address in sorted(addresses):
        section = pe.get_section_by_rva(address)
        executable = section is not None and section.Characteristics & 0x20000000
        report.check(bool(executable), f"entry point {address:#x} lies in executable code")


def imported_dlls(pe):
    names = []
    for attribute in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        names += [entry.dll.decode() for entry in getattr(pe, attribute, [])]
    return names


def check_imports(pe, report):
    dlls = imported_dlls(pe)
    report.check("kernel32.dll" in (d.lower() for d in dlls), "imports KERNEL32", f"imports {dlls}")
    for dll in dlls:
        lowered = dll.lower()
        ok = lowered in SYSTEM_DLLS or lowered.startswith(SYSTEM_DLL_PREFIXES)
        why = "the compiler's runtime must be linked in" if lowered.startswith("lib") else "not on the allow-list"
        report.check(ok, f"import {dll} is a system DLL", why)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", required=True, type=lambda text: int(text, 0))
    parser.add_argument("dll")
    args = parser.parse_args()

    report = Report()
    try:
        pe = pefile.PE(args.dll)
    except (OSError, pefile.PEFormatError) as error:
        report.check(False, f"{args.dll} is a PE file", str(error))
        return 1

    report.equal("machine", hex(pe.FILE_HEADER.Machine), hex(args.machine))
    report.equal("optional header magic", hex(pe.OPTIONAL_HEADER.Magic), hex(OPTIONAL_MAGIC.get(args.machine, 0)))
    report.check(bool(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL), "image is a DLL")
    check_exports(pe, report)
    check_imports(pe, report)
    check_version_record(pe, report)
    check_manifest(pe, report)
    check_pictures(pe, report)

    print(f"{args.dll}: {report.failures} failed check(s)" if report.failures else f"{args.dll}: all checks passed")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
