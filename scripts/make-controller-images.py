#!/usr/bin/env python3
"""Draws the small status images of the toast, the tray logo and the AI window (standard
library only).

Writes app/resources/track/*.png, app/resources/ocr/*.png (the screenshot toolbar),
app/resources/loading/recording.gif, app/resources/logo/general/plogo{,_dark}.ico, and for the
AI window app/resources/icons/{min,max,normal,close_header,logo_new}.png,
app/resources/icons/plogo.ico, app/resources/loading/loading.gif and
app/resources/loading/mouseDisconnect.png. The files are committed; run this again only to
change a picture."""
import math
import os
import struct
import zlib

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "resources")


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def canvas(size):
    return [[(0, 0, 0, 0)] * size for _ in range(size)]


def blend(img, x, y, rgb, alpha):
    if not (0 <= x < len(img) and 0 <= y < len(img)) or alpha <= 0:
        return
    r, g, b, a = img[y][x]
    na = alpha + a * (1 - alpha)
    if na == 0:
        return
    mix = lambda c0, c1: round((c1 * alpha + c0 * a * (1 - alpha)) / na)
    img[y][x] = (mix(r, rgb[0]), mix(g, rgb[1]), mix(b, rgb[2]), round(na * 255) / 255)


def disc(img, cx, cy, radius, rgb, hole=0.0):
    """A filled disc (or a ring when hole > 0) with soft edges."""
    size = len(img)
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            cover = max(0.0, min(1.0, radius - d + 0.5))
            if hole:
                cover = min(cover, max(0.0, min(1.0, d - hole + 0.5)))
            blend(img, x, y, rgb, cover)


def bar(img, x0, y0, x1, y1, rgb):
    for y in range(y0, y1):
        for x in range(x0, x1):
            blend(img, x, y, rgb, 1.0)


def line(img, x0, y0, x1, y1, width, rgb):
    """A straight stroke of the given width with soft edges."""
    size = len(img)
    vx, vy = x1 - x0, y1 - y0
    length2 = vx * vx + vy * vy
    for y in range(size):
        for x in range(size):
            px, py = x + 0.5 - x0, y + 0.5 - y0
            t = max(0.0, min(1.0, (px * vx + py * vy) / length2))
            d = math.hypot(px - t * vx, py - t * vy)
            blend(img, x, y, rgb, max(0.0, min(1.0, width / 2 - d + 0.5)))


def outline(img, x0, y0, x1, y1, width, rgb):
    """A rectangle's border, width pixels thick, inside (x0, y0)-(x1, y1)."""
    bar(img, x0, y0, x1, y0 + width, rgb)
    bar(img, x0, y1 - width, x1, y1, rgb)
    bar(img, x0, y0, x0 + width, y1, rgb)
    bar(img, x1 - width, y0, x1, y1, rgb)


def png(img):
    size = len(img)
    raw = b"".join(b"\0" + bytes(v for px in row for v in (*px[:3], round(px[3] * 255))) for row in img)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(img):
    """A one-image icon file: 32-bit BGRA DIB plus the 1-bit AND mask."""
    size = len(img)
    pixels = b"".join(bytes((px[2], px[1], px[0], round(px[3] * 255))) for row in reversed(img) for px in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    body = header + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(body), 22) + body


def lzw(indices, min_code):
    """GIF LZW compression of palette indices."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    table = {bytes([i]): i for i in range(clear)}
    nxt, width = end + 1, min_code + 1
    out, acc, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    emit(clear)
    cur = b""
    for i in indices:
        cand = cur + bytes([i])
        if cand in table:
            cur = cand
            continue
        emit(table[cur])
        if nxt < 4096:
            table[cand] = nxt
            nxt += 1
            if nxt > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {bytes([k]): k for k in range(clear)}
            nxt, width = end + 1, min_code + 1
        cur = bytes([i])
    if cur:
        emit(table[cur])
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(frames, palette, delay_cs):
    """An endlessly looping animation; palette index 0 is transparent."""
    size = len(frames[0])
    pal = b"".join(bytes(c) for c in palette) + bytes(3 * (16 - len(palette)))
    data = b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF3, 0, 0) + pal
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        packed = lzw([i for row in frame for i in row], 4)
        data += b"\x04" + b"".join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255]
                                   for i in range(0, len(packed), 255)) + b"\x00"
    return data + b"\x3B"


def write(path, data):
    full = os.path.join(TOP, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def status_icons():
    size = 30
    green, blue, orange, red = map(hex_rgb, ("#4EC676", "#7793FF", "#FF8800", "#FF5847"))
    img = canvas(size)  # online: a full dot
    disc(img, 15, 15, 9, green)
    write("track/online.png", png(img))
    img = canvas(size)  # offline: a hollow ring
    disc(img, 15, 15, 9, blue, hole=6)
    write("track/offline.png", png(img))
    img = canvas(size)  # network lost: a ring with a bar across it
    disc(img, 15, 15, 10, orange, hole=7)
    bar(img, 14, 5, 16, 25, orange)
    write("track/networkDisconnection.png", png(img))
    img = canvas(size)  # low battery: a battery outline, nearly empty
    bar(img, 5, 10, 24, 11, red); bar(img, 5, 19, 24, 20, red)
    bar(img, 5, 10, 6, 20, red); bar(img, 23, 10, 24, 20, red)
    bar(img, 24, 13, 26, 17, red); bar(img, 7, 12, 10, 18, red)
    write("track/lowBattery.png", png(img))


def recording():
    size, frames = 30, []
    for step in range(6):
        radius = 6 + 3 * math.sin(step / 6 * 2 * math.pi)
        frame = []
        for y in range(size):
            row = []
            for x in range(size):
                d = math.hypot(x + 0.5 - 15, y + 0.5 - 15)
                row.append(1 if d <= radius else (2 if d <= radius + 1 else 0))
            frame.append(row)
        frames.append(frame)
    write("loading/recording.gif", gif(frames, [(0, 0, 0), (0x4E, 0xC6, 0x76), (0xA6, 0xE3, 0xBA)], 12))


def logo(size, colour):
    """The product's round "P" badge."""
    img, k = canvas(size), size / 32
    disc(img, 16 * k, 16 * k, 15 * k, hex_rgb(colour))
    bar(img, round(11 * k), round(8 * k), round(14 * k), round(24 * k), (255, 255, 255))
    disc(img, 17 * k, 13 * k, 6 * k, (255, 255, 255), hole=3 * k)
    return img


def logos():
    for name, colour in (("plogo.ico", "#4EC676"), ("plogo_dark.ico", "#8A8F99")):
        write("logo/general/" + name, ico(logo(32, colour)))


def ai_window():
    grey = hex_rgb("#5C6270")
    img = canvas(24)  # minimise: a short bar
    bar(img, 6, 11, 18, 13, grey)
    write("icons/min.png", png(img))
    img = canvas(24)  # maximise: one square
    outline(img, 6, 6, 18, 18, 2, grey)
    write("icons/max.png", png(img))
    img = canvas(24)  # restore: two squares, the back one showing its corner
    outline(img, 6, 9, 16, 19, 2, grey)
    bar(img, 9, 5, 19, 7, grey)
    bar(img, 17, 5, 19, 15, grey)
    write("icons/normal.png", png(img))
    img = canvas(24)  # close: a cross
    line(img, 7, 7, 17, 17, 2, grey)
    line(img, 17, 7, 7, 17, 2, grey)
    write("icons/close_header.png", png(img))
    write("icons/logo_new.png", png(logo(64, "#4EC676")))
    write("icons/plogo.ico", ico(logo(32, "#4EC676")))

    # Loading: eight dots around a circle, the bright one going round.
    size, frames, dots = 64, [], 8
    for step in range(dots):
        frame = [[0] * size for _ in range(size)]
        for i in range(dots):
            angle = 2 * math.pi * i / dots
            cx, cy = 32 + 20 * math.sin(angle), 32 - 20 * math.cos(angle)
            shade = 1 + (step - i) % dots  # 1 is the brightest
            for y in range(size):
                for x in range(size):
                    if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= 5:
                        frame[y][x] = shade
        frames.append(frame)
    blue, white = hex_rgb("#7793FF"), (255, 255, 255)
    palette = [(0, 0, 0)] + [tuple(round(b + (w - b) * k / dots) for b, w in zip(blue, white))
                             for k in range(dots)]
    write("loading/loading.gif", gif(frames, palette, 10))

    # The mouse is not connected: a mouse outline with its cable cut. Shown at 160 by 160,
    # drawn at three times that so it stays sharp on screens with a higher pixel ratio.
    k = 3
    img = canvas(160 * k)
    body = hex_rgb("#7793FF")
    disc(img, 80 * k, 62 * k, 34 * k, body, hole=29 * k)
    disc(img, 80 * k, 108 * k, 34 * k, body, hole=29 * k)
    bar(img, 46 * k, 62 * k, 51 * k, 108 * k, body)
    bar(img, 109 * k, 62 * k, 114 * k, 108 * k, body)
    erase = [[px for px in row] for row in img]
    for y in range(67 * k, 104 * k):  # the inside of the body stays empty
        for x in range(51 * k, 109 * k):
            erase[y][x] = (0, 0, 0, 0)
    img = erase
    bar(img, 78 * k, 28 * k, 82 * k, 60 * k, body)      # the wheel split
    bar(img, 51 * k, 72 * k, 109 * k, 76 * k, body)     # the buttons' edge
    line(img, 80 * k, 28 * k, 80 * k, 12 * k, 4 * k, body)  # the cable, cut
    line(img, 66 * k, 6 * k, 94 * k, 22 * k, 3 * k, hex_rgb("#FF5847"))
    write("loading/mouseDisconnect.png", png(img))


def stroke(img, x0, y0, x1, y1, rgb, width=2.0):
    """A straight stroke with soft edges."""
    size = len(img)
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    for y in range(size):
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
            d = math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
            blend(img, x, y, rgb, max(0.0, min(1.0, width / 2 - d + 0.5)))


def toolbar_icons():
    """The six buttons of the screenshot toolbar, 24 by 24 on a light round tile."""
    size = 24
    blue, red, green, grey = map(hex_rgb, ("#00AEFF", "#FF5847", "#4EC676", "#5A6070"))

    def tile():
        img = canvas(size)
        disc(img, 12, 12, 11.5, (245, 247, 250))
        return img

    img = tile()  # trans: "A" and a small "文"-like cross
    stroke(img, 5, 17, 9, 6, blue); stroke(img, 9, 6, 13, 17, blue); stroke(img, 6.5, 13, 11.5, 13, blue)
    stroke(img, 14, 9, 20, 9, grey, 1.5); stroke(img, 17, 7, 17, 18, grey, 1.5); stroke(img, 14, 18, 20, 13, grey, 1.5)
    write("ocr/trans.png", png(img))
    img = tile()  # ocr: corner brackets around text lines
    for (x0, y0, x1, y1) in ((5, 5, 9, 5), (5, 5, 5, 9), (19, 5, 15, 5), (19, 5, 19, 9),
                             (5, 19, 9, 19), (5, 19, 5, 15), (19, 19, 15, 19), (19, 19, 19, 15)):
        stroke(img, x0, y0, x1, y1, grey, 1.5)
    stroke(img, 8, 10, 16, 10, blue); stroke(img, 8, 14, 14, 14, blue)
    write("ocr/ocr.png", png(img))
    img = tile()  # save: an arrow down onto a tray
    stroke(img, 12, 5, 12, 15, blue); stroke(img, 8, 11, 12, 15, blue); stroke(img, 16, 11, 12, 15, blue)
    stroke(img, 6, 18, 18, 18, grey)
    write("ocr/save.png", png(img))
    img = tile()  # cancel: a circular arrow (start again)
    disc(img, 12, 12, 7, grey, hole=5.5)
    bar(img, 12, 3, 20, 12, (245, 247, 250))
    stroke(img, 12, 5, 16, 5, grey, 1.5); stroke(img, 16, 5, 16, 9, grey, 1.5)
    write("ocr/cancel.png", png(img))
    img = tile()  # exit: a cross
    stroke(img, 7, 7, 17, 17, red); stroke(img, 17, 7, 7, 17, red)
    write("ocr/exit.png", png(img))
    img = tile()  # ok: a tick
    stroke(img, 6, 12, 10, 16, green); stroke(img, 10, 16, 18, 7, green)
    write("ocr/ok.png", png(img))


if __name__ == "__main__":
    toolbar_icons()
    status_icons()
    recording()
    logos()
    ai_window()
