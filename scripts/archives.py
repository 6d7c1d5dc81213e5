"""Reading the packages' archives, and writing them in one fixed form.

The packages are a .deb (an ar archive of debian-binary and two compressed
tar archives), a .tar.gz and a .zip. The fixed form is what makes two builds
of one commit give the same bytes: entries sorted by path, owned by root
(0/0), directories and executables 0755, other files 0644, every time stamp
the given one, and compression without names or times in its headers.

Each reader raises ValueError on an archive it cannot read.
"""
import gzip
import io
import lzma
import stat
import tarfile
import time
import zipfile

AR_MAGIC = b"!<arch>\n"


def fixed_mode(mode, is_dir):
    """The mode an entry gets: 0755 for directories and executables, else 0644."""
    return 0o755 if is_dir or mode & 0o111 else 0o644


def path_key(name):
    """Sorts by path components, so that a directory comes before its contents."""
    return name.strip("/").split("/")


def read_ar(data):
    """The members of an ar archive as (name, bytes), in order."""
    if not data.startswith(AR_MAGIC):
        raise ValueError("not an ar archive")
    members = []
    at = len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            raise ValueError("bad ar member header at byte %d" % at)
        name = header[:16].decode("ascii").rstrip(" ").rstrip("/")
        size = int(header[48:58].decode("ascii"))
        members.append((name, data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return members


def write_ar(members, mtime):
    """An ar archive of (name, bytes) as dpkg-deb writes it: owner 0/0, mode 100644."""
    out = [AR_MAGIC]
    for name, content in members:
        header = "%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name, mtime, 0, 0, "100644", len(content))
        out.append(header.encode("ascii"))
        out.append(content)
        if len(content) % 2:
            out.append(b"\n")
    return b"".join(out)


def read_tar(data):
    """The entries of a tar archive (compressed or not) as (TarInfo, bytes or None)."""
    entries = []
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:*") as tar:
            for info in tar:
                content = tar.extractfile(info).read() if info.isreg() else None
                entries.append((info, content))
    except tarfile.TarError as e:
        raise ValueError(str(e)) from e
    return entries


def write_tar(entries, mtime):
    """An uncompressed tar archive of read_tar's entries, in the fixed form."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for info, content in sorted(entries, key=lambda e: path_key(e[0].name)):
            fixed = tarfile.TarInfo(info.name)
            fixed.type = info.type
            fixed.linkname = info.linkname
            fixed.size = len(content) if content is not None else 0
            fixed.mode = 0o777 if info.issym() else fixed_mode(info.mode, info.isdir())
            fixed.uid = fixed.gid = 0
            fixed.uname = fixed.gname = "root"
            fixed.mtime = mtime
            tar.addfile(fixed, io.BytesIO(content) if content is not None else None)
    return out.getvalue()


def compress(data, name):
    """data compressed as the name's suffix says, with no name or time in it."""
    if name.endswith(".gz"):
        return gzip.compress(data, compresslevel=9, mtime=0)
    if name.endswith(".xz"):
        return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64)
    if name.endswith(".tar"):
        return data
    raise ValueError("%s: unknown compression" % name)


def read_zip(data):
    """The entries of a zip archive as (ZipInfo, bytes)."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            return [(info, z.read(info)) for info in z.infolist()]
    except zipfile.BadZipFile as e:
        raise ValueError(str(e)) from e


def write_zip(entries, mtime):
    """A zip archive of read_zip's entries, in the fixed form; its times are UTC."""
    date_time = time.gmtime(mtime)[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for info, content in sorted(entries, key=lambda e: path_key(e[0].filename)):
            fixed = zipfile.ZipInfo(info.filename, date_time)
            fixed.create_system = 3  # Unix, so that the modes below count
            is_dir = info.is_dir()
            kind = stat.S_IFDIR if is_dir else stat.S_IFREG
            fixed.external_attr = (kind | fixed_mode(info.external_attr >> 16, is_dir)) << 16
            if is_dir:
                fixed.external_attr |= 0x10  # the MS-DOS directory flag
            fixed.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            z.writestr(fixed, content, compresslevel=9)
    return out.getvalue()
