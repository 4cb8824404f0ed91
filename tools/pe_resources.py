#!/usr/bin/env python3
"""Prints as JSON what a Windows program carries beside its code: the sizes of its icon, its
version strings per language, its manifest, its subsystem and least system version, and whether
its symbols were stripped. Reads the PE file directly, so no Windows is needed.
Usage: pe_resources.py PROGRAM.exe"""
import json
import struct
import sys

RT_ICON_GROUP = 14
RT_VERSION = 16
RT_MANIFEST = 24


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        coff = pe + 4
        (_, sections, _, self.symbol_table, self.symbols, optional_size,
         _) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a 64-bit program")
        (self.os_major, self.os_minor) = struct.unpack_from("<HH", data, optional + 40)
        (self.subsystem_major, self.subsystem_minor) = struct.unpack_from("<HH", data, optional + 48)
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.resource_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, _, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), rva, raw_size, raw_offset))

    def at(self, rva):
        for _, start, size, offset in self.sections:
            if start <= rva < start + size:
                return offset + rva - start
        raise ValueError("address 0x%x is in no section" % rva)

    def resources(self):
        """(type, name, language) -> bytes, for every resource."""
        base = self.at(self.resource_rva)
        found = {}

        def walk(offset, path):
            named, numbered = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                key = path + (ident if not ident & 0x80000000 else "named",)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.at(rva)
                    found[key] = self.data[start:start + size]

        walk(0, ())
        return found


def icon_sizes(group):
    _, _, count = struct.unpack_from("<HHH", group, 0)
    sizes = []
    for i in range(count):
        width, height = struct.unpack_from("<BB", group, 6 + 14 * i)
        sizes.append([width or 256, height or 256])
    return sorted(sizes)


def version_strings(block):
    """{language block: {key: value}} from a VS_VERSIONINFO resource."""
    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", block, offset)
        key_end = offset + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value = b""
        if kind == 1:  # text, counted in UTF-16 units with its NUL
            value = block[value_start:value_start + 2 * value_length]
            value_end = value_start + 2 * value_length
        else:
            value = block[value_start:value_start + value_length]
            value_end = value_start + value_length
        children = []
        child = (value_end + 3) & ~3
        while child < offset + length:
            child_node, child_length = node(child)
            children.append(child_node)
            child = (child + child_length + 3) & ~3
        return (key, kind, value, children), length

    root, _ = node(0)
    tables = {}
    for info in root[3]:
        if info[0] != "StringFileInfo":
            continue
        for table in info[3]:
            tables[table[0]] = {key: value.decode("utf-16-le").rstrip("\0")
                                for key, _, value, _ in table[3]}
    return tables


def describe(path):
    with open(path, "rb") as f:
        pe = Pe(f.read())
    found = pe.resources()
    groups = [data for key, data in found.items() if key[0] == RT_ICON_GROUP]
    versions = [data for key, data in found.items() if key[0] == RT_VERSION]
    manifests = [data for key, data in found.items() if key[0] == RT_MANIFEST]
    return {
        "icon_sizes": icon_sizes(groups[0]) if groups else [],
        "version": version_strings(versions[0]) if versions else {},
        "manifest": manifests[0].decode("utf-8") if manifests else "",
        "subsystem": pe.subsystem,
        "subsystem_version": "%d.%d" % (pe.subsystem_major, pe.subsystem_minor),
        "os_version": "%d.%d" % (pe.os_major, pe.os_minor),
        "stripped": pe.symbol_table == 0 and pe.symbols == 0 and
                    not any(name.startswith(".debug") for name, _, _, _ in pe.sections),
    }


if __name__ == "__main__":
    json.dump(describe(sys.argv[1]), sys.stdout, ensure_ascii=False, indent=1)
    print()
