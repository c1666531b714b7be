"""Writes a zip whose bytes follow from its files alone: the given order, one date for every
entry, fixed permissions and no extra fields (no access or change times)."""
import sys
import time
import zipfile

archive, folder, epoch, *names = sys.argv[1:]
date = time.gmtime(int(epoch))[:6]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as kit:
    for name in names:
        entry = zipfile.ZipInfo(name, date_time=max(date, (1980, 1, 1, 0, 0, 0)))
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        entry.create_system = 0
        with open(f"{folder}/{name}", "rb") as source:
            kit.writestr(entry, source.read())
