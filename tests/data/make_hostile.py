#!/usr/bin/env python3
"""Writes the hostile and damaged archives the tests feed to kvarn-cli.

Each archive is built byte by byte below, so the reader can see what it does:
  overlap.zip      200 central records naming one deflated local entry (a zip bomb)
  longer.zip       an entry declaring 10 bytes whose deflate stream gives 4 MiB
  shorter.zip      an entry declaring 100 bytes whose deflate stream gives 6
  nofinal.zip      a deflate stream without its final block (CRC and size right)
  endonly.zip      an end record alone that claims 65,535 entries
  emptyname.zip    an entry with an empty name holding data
  lh0short.lzh     a -lh0- entry declaring 0xFFFFFFF0 bytes that holds 6
  dotdot.tar       entries named '../', '/' and '.' holding data, then a good one
  dot.gz / dotdot.gz  gzip members whose stored name (FNAME) is '.' or '../'
  nocentral.zip    a whole entry whose end record is gone (the central directory unusable)
  escape.zip       entries '../../outside/victim.txt' and 'lnk/x.txt' (lnk a link in the destination)
  big5.zip         five entries declaring 1 GiB each (their totals need 64 bits)
  controls.zip     a name with a C1 control (CSI) and a comment with ESC, OSC and BEL

Usage: make_hostile.py OUTDIR
"""
import os
import struct
import sys
import zlib


def raw_deflate(data, final=True):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = c.compress(data)
    # A sync flush ends the data on a byte boundary without a final block.
    return out + (c.flush() if final else c.flush(zlib.Z_SYNC_FLUSH))


def local(name, method, crc, packed, unpacked):
    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, method, 0, 0x21,
                       crc, packed, unpacked, len(name), 0) + name


def central(name, method, crc, packed, unpacked, offset):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, method, 0, 0x21,
                       crc, packed, unpacked, len(name), 0, 0, 0, 0, 0x20, offset) + name


def end(count, cd_size, cd_offset):
    return struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, cd_size, cd_offset, 0)


def zip_one(name, method, data_stored, crc, unpacked):
    """One entry: local header, its bytes as given, central record, end."""
    body = local(name, method, crc, len(data_stored), unpacked) + data_stored
    cd = central(name, method, crc, len(data_stored), unpacked, 0)
    return body + cd + end(1, len(cd), len(body))


def overlap():
    plain = bytes(2 << 20)
    packed = raw_deflate(plain)
    crc = zlib.crc32(plain)
    body = local(b'bomb.bin', 8, crc, len(packed), len(plain)) + packed
    cd = b''.join(central(b'f%03d.bin' % i, 8, crc, len(packed), len(plain), 0)
                  for i in range(200))
    return body + cd + end(200, len(cd), len(body))


def longer():
    plain = bytes(4 << 20)
    return zip_one(b'big.bin', 8, raw_deflate(plain), zlib.crc32(plain), 10)


def shorter():
    plain = b'sixbyt'
    return zip_one(b'short.bin', 8, raw_deflate(plain), zlib.crc32(plain), 100)


def nofinal():
    plain = b'no final block here\n' * 50
    return zip_one(b'cut.txt', 8, raw_deflate(plain, final=False), zlib.crc32(plain),
                   len(plain))


def endonly():
    return end(65535, 0, 0)


def emptyname():
    plain = b'hello'
    return zip_one(b'', 0, plain, zlib.crc32(plain), len(plain))


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lh0short():
    data = b'sixbyt'
    name = b'big.bin'
    # Level-0 header after its size and checksum bytes.
    rest = (b'-lh0-' + struct.pack('<IIIBB', len(data), 0xFFFFFFF0, 0x2A434C20, 0x20, 0) +
            bytes([len(name)]) + name + struct.pack('<H', crc16(data)))
    return bytes([len(rest), sum(rest) & 0xFF]) + rest + data + b'\0'


def tar_header(name, size, typeflag=b'0'):
    h = bytearray(512)
    h[0:len(name)] = name
    h[100:108] = b'0000644\0'
    h[108:116] = b'0001750\0'
    h[116:124] = b'0001750\0'
    h[124:136] = b'%011o\0' % size
    h[136:148] = b'14000000000\0'
    h[148:156] = b' ' * 8
    h[156:157] = typeflag
    h[257:265] = b'ustar\x0000'
    h[148:156] = b'%06o\0 ' % sum(h)
    return bytes(h)


def tar_entry(name, data):
    pad = (512 - len(data) % 512) % 512
    return tar_header(name, len(data)) + data + bytes(pad)


def dotdot_tar():
    out = b''.join(tar_entry(n, b'data of ' + n + b'\n') for n in (b'../', b'/', b'.'))
    out += tar_entry(b'good.txt', b'good\n')
    return out + bytes(1024)


def gzip_named(fname):
    plain = b'gzip member named ' + fname + b'\n'
    head = struct.pack('<BBBBIBB', 0x1F, 0x8B, 8, 0x08, 0, 0, 3) + fname + b'\0'
    return head + raw_deflate(plain) + struct.pack('<II', zlib.crc32(plain), len(plain))


def big5():
    body, cd = b'', b''
    for i in range(5):
        name = b'gig%d.bin' % i
        data = raw_deflate(b'')   # the sizes lie; only the listing reads them
        cd += central(name, 8, 0, len(data), 1 << 30, len(body))
        body += local(name, 8, 0, len(data), 1 << 30) + data
    return body + cd + end(5, len(cd), len(body))


def controls():
    plain = b'hi\n'
    comment = b'line one\n\x1b[2J\x1b]0;owned\x07end'
    archive = zip_one(b'a\xc2\x9b2Jb.txt', 0, plain, zlib.crc32(plain), len(plain))
    return archive[:-2] + struct.pack('<H', len(comment)) + comment


def nocentral():
    plain = b'whole entry\n'
    return zip_one(b'whole.txt', 0, plain, zlib.crc32(plain), len(plain))[:-22]


def escape():
    plain = b'victim\n'
    one = local(b'../../outside/victim.txt', 0, zlib.crc32(plain), len(plain), len(plain)) + plain
    two = local(b'lnk/x.txt', 0, zlib.crc32(plain), len(plain), len(plain)) + plain
    cd = (central(b'../../outside/victim.txt', 0, zlib.crc32(plain), len(plain), len(plain), 0) +
          central(b'lnk/x.txt', 0, zlib.crc32(plain), len(plain), len(plain), len(one)))
    return one + two + cd + end(2, len(cd), len(one) + len(two))


ARCHIVES = {
    'escape.zip': escape,
    'nocentral.zip': nocentral,
    'big5.zip': big5,
    'controls.zip': controls,
    'overlap.zip': overlap,
    'longer.zip': longer,
    'shorter.zip': shorter,
    'nofinal.zip': nofinal,
    'endonly.zip': endonly,
    'emptyname.zip': emptyname,
    'lh0short.lzh': lh0short,
    'dotdot.tar': dotdot_tar,
    'dot.gz': lambda: gzip_named(b'.'),
    'dotdot.gz': lambda: gzip_named(b'../'),
}

if __name__ == '__main__':
    outdir = sys.argv[1]
    for name, make in ARCHIVES.items():
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(make())
