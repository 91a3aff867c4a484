#!/usr/bin/python3
"""Draws every picture of the five form definitions in this folder.

How to run (from anywhere; the pictures are written beside this script):

    apt-get install -y python3-pil fonts-nanum fonts-dejavu-core
    /usr/bin/python3 app/forms/draw_pictures.py

Use Debian's /usr/bin/python3: python3-pil installs Pillow for it. The
build does not run this script; the pictures it writes are committed, so
run it again and commit the results after changing the artwork. The
output is the same from run to run (no randomness, fixed JPEG settings).

What it writes:
  main_face.jpg                    face of the main window, 516 x 420
  down_kr0.bmp  down_kr1.bmp       Korean Download faces, 61 x 20 (normal, hot)
  search_kr0.bmp search_kr1.bmp    Korean Search faces, 61 x 20
  down_en0.bmp  down_en1.bmp       English Download faces, 70 x 20
  search_en0.bmp search_en1.bmp    English Search faces, 61 x 20
  help0.bmp  help1.bmp             Help "?" on grey / on blue, 27 x 19
  exit0.bmp  exit1.bmp             Exit cross on red / brighter red, 43 x 19
  ok_kr0.bmp ok_kr1.bmp            Korean OK faces, 61 x 22 (normal, hot)
  ok_en0.bmp ok_en1.bmp            OK faces for the other languages, 61 x 22
  close0.bmp close1.bmp            close cross on red / brighter red, 44 x 20
  about_icon.bmp                   the program icon on the form colour, 32 x 32
  movarek.ico                      the program icon: 96, 48, 32, 24 and 16
                                   pixels, 32 bits per pixel (alpha)

Every .bmp is an uncompressed 24-bit Windows bitmap.
"""

import math
import os
import struct

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))

LATIN_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
HANGUL_BOLD = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf"

# Palette.
TITLE_TOP = (0, 44, 98)
TITLE_BOTTOM = (0, 75, 151)
ACCENT = (247, 148, 29)
BACKGROUND = (239, 244, 250)
WAVE = (182, 204, 232)
DARK_TOP = (0, 64, 132)
DARK_BOTTOM = (0, 38, 88)
LIGHT_PANEL = (217, 230, 245)
LIGHT_EDGE = (150, 178, 212)
BAND_TOP = (184, 206, 236)
BAND_BOTTOM = (156, 186, 226)
FORM_FACE = (240, 240, 240)  # the small forms' clBtnFace

BLUE_FACE = ((26, 86, 160), (0, 48, 108))      # normal button face: top, bottom
ORANGE_FACE = ((255, 170, 60), (232, 110, 0))  # hot button face
GREY_FACE = ((176, 182, 190), (122, 128, 138))
HOT_BLUE_FACE = ((40, 130, 210), (0, 84, 160))
RED_FACE = ((204, 48, 40), (150, 16, 12))
BRIGHT_RED_FACE = ((255, 96, 80), (222, 40, 28))

FACE_W, FACE_H = 516, 420
DARK_PANEL = (58, 54, 458, 182)   # left, top, right, bottom
LIGHT_BOX = (58, 192, 458, 326)
BAND = (0, 334, FACE_W, 394)
TITLE_H = 46


def font(path, size):
    return ImageFont.truetype(path, size)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def vertical_gradient(size, top, bottom):
    w, h = size
    image = Image.new("RGB", size)
    draw = ImageDraw.Draw(image)
    for y in range(h):
        draw.line([(0, y), (w - 1, y)], fill=mix(top, bottom, y / max(1, h - 1)))
    return image


def rounded_mask(size, radius, scale=4):
    w, h = size
    big = Image.new("L", (w * scale, h * scale), 0)
    ImageDraw.Draw(big).rounded_rectangle([0, 0, w * scale - 1, h * scale - 1], radius * scale, fill=255)
    return big.resize(size, Image.LANCZOS)


def save_bmp(image, name):
    image.convert("RGB").save(os.path.join(HERE, name), format="BMP")


# ---------------------------------------------------------------- main face

def draw_waves(image):
    """Thin flowing lines over the right part of the background."""
    scale = 3
    w, h = image.size
    layer = Image.new("RGB", (w * scale, h * scale), BACKGROUND)
    draw = ImageDraw.Draw(layer)
    for k in range(16):
        colour = mix(WAVE, BACKGROUND, (k % 4) * 0.22)
        base = 372 + k * 10
        amplitude = 16 + 5 * math.sin(k * 0.9)
        points = []
        for y in range(0, h + 1, 2):
            x = base + amplitude * math.sin(y / 46.0 + k * 0.42) + 10 * math.sin(y / 113.0 - k * 0.2)
            points.append((x * scale, y * scale))
        draw.line(points, fill=colour, width=scale + (scale if k % 3 == 0 else 0))
    layer = layer.resize((w, h), Image.LANCZOS)
    # Fade the waves in from the left so that they belong to the right side.
    fade = Image.new("L", (w, h))
    fade_draw = ImageDraw.Draw(fade)
    for x in range(w):
        fade_draw.line([(x, 0), (x, h - 1)], fill=max(0, min(255, round((x - 330) * 255 / 90))))
    image.paste(layer, (0, 0), fade)


def draw_shadow(image, box, radius, offset=3, strength=70):
    left, top, right, bottom = box
    shadow = Image.new("L", image.size, 0)
    ImageDraw.Draw(shadow).rounded_rectangle(
        [left + offset, top + offset, right + offset, bottom + offset], radius, fill=strength)
    dark = Image.new("RGB", image.size, (60, 80, 110))
    image.paste(dark, (0, 0), shadow)


def paste_rounded(image, tile, box, radius):
    left, top, right, bottom = box
    size = (right - left, bottom - top)
    image.paste(tile, (left, top), rounded_mask(size, radius))


def draw_face():
    image = Image.new("RGB", (FACE_W, FACE_H), BACKGROUND)
    draw_waves(image)

    # A faint darker wash towards the bottom of the background.
    wash = vertical_gradient((FACE_W, FACE_H), (255, 255, 255), (214, 226, 242))
    image = Image.blend(image, wash, 0.25)

    # Title strip with an accent line under it.
    image.paste(vertical_gradient((FACE_W, TITLE_H), TITLE_TOP, TITLE_BOTTOM), (0, 0))
    draw = ImageDraw.Draw(image)
    draw.line([(0, TITLE_H), (FACE_W - 1, TITLE_H)], fill=ACCENT)
    draw.line([(0, TITLE_H + 1), (FACE_W - 1, TITLE_H + 1)], fill=mix(ACCENT, BACKGROUND, 0.5))

    # Raised dark-blue panel behind the drive list, the file field and the file button.
    left, top, right, bottom = DARK_PANEL
    draw_shadow(image, DARK_PANEL, 7)
    paste_rounded(image, vertical_gradient((right - left, bottom - top), DARK_TOP, DARK_BOTTOM), DARK_PANEL, 7)
    draw = ImageDraw.Draw(image)
    draw.arc([left, top, left + 14, top + 14], 180, 270, fill=(92, 142, 204))
    draw.line([(left + 7, top), (right - 8, top)], fill=(92, 142, 204))
    draw.line([(left, top + 7), (left, bottom - 8)], fill=(70, 118, 182))
    draw.line([(left + 7, bottom - 1), (right - 8, bottom - 1)], fill=(0, 18, 46))
    draw.line([(right - 1, top + 7), (right - 1, bottom - 8)], fill=(0, 18, 46))
    # A frame round the place of the drive list.
    draw.rectangle([78, 64, 437, 140], outline=(0, 22, 56))
    draw.line([(79, 141), (438, 141)], fill=(70, 118, 182))
    draw.line([(438, 65), (438, 141)], fill=(70, 118, 182))
    # A thin divider between the list and the file row.
    draw.line([(70, 145), (446, 145)], fill=(20, 84, 152))

    # Lighter panel behind the target, version and status fields and the progress bar.
    draw_shadow(image, LIGHT_BOX, 7, offset=2, strength=40)
    left, top, right, bottom = LIGHT_BOX
    paste_rounded(image, vertical_gradient((right - left, bottom - top), (232, 240, 250), LIGHT_PANEL),
                  LIGHT_BOX, 7)
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([left, top, right - 1, bottom - 1], 7, outline=LIGHT_EDGE)
    for y in (219, 241, 263, 285):
        for x in range(70, 447, 3):
            draw.point((x, y), fill=(176, 198, 226))
    # The track of the progress bar.
    draw.rectangle([68, 300, 447, 315], outline=(150, 176, 210), fill=(246, 249, 253))

    # Blue band behind the caution lines; the waves show through it.
    left, top, right, bottom = BAND
    band = vertical_gradient((right - left, bottom - top), BAND_TOP, BAND_BOTTOM)
    region = image.crop(BAND)
    image.paste(Image.blend(region, band, 0.82), (left, top))
    draw = ImageDraw.Draw(image)
    draw.line([(0, top), (FACE_W - 1, top)], fill=(110, 146, 198))
    draw.line([(0, bottom - 1), (FACE_W - 1, bottom - 1)], fill=(140, 170, 212))

    # The program's name at the left of the title strip, after a small disc.
    icon = draw_icon_master().resize((28, 28), Image.LANCZOS)
    image.paste(icon, (10, 9), icon)
    draw = ImageDraw.Draw(image)
    name_font = font(LATIN_BOLD, 15)
    draw.text((44, 14), "MOVAREK", font=name_font, fill=(0, 20, 50))
    draw.text((43, 13), "MOVAREK", font=name_font, fill=(255, 255, 255))
    return image


# ------------------------------------------------------------- button faces

def button_face(size, colours, background, radius=4):
    """A rounded face with a glossy top half, on the colour that lies under it."""
    w, h = size
    top, bottom = colours
    face = vertical_gradient(size, top, bottom)
    gloss = vertical_gradient((w, h // 2), mix(top, (255, 255, 255), 0.35), top)
    face.paste(gloss, (0, 0))
    draw = ImageDraw.Draw(face)
    edge = mix(bottom, (0, 0, 0), 0.35)
    draw.rounded_rectangle([0, 0, w - 1, h - 1], radius, outline=edge)
    draw.line([(radius, 1), (w - 1 - radius, 1)], fill=mix(top, (255, 255, 255), 0.55))
    image = Image.new("RGB", size, background)
    image.paste(face, (0, 0), rounded_mask(size, radius))
    return image


def fit_font(path, text, max_width, largest, smallest=8):
    for size in range(largest, smallest - 1, -1):
        f = font(path, size)
        if f.getlength(text) <= max_width:
            return f
    return font(path, smallest)


def text_height(f, text):
    left, top, right, bottom = f.getbbox(text)
    return top, bottom


def word_with_arrow(size, colours, background, text, path, arrow):
    """The word in white followed by an arrow head ('down' or 'right')."""
    w, h = size
    image = button_face(size, colours, background)
    draw = ImageDraw.Draw(image)
    arrow_w, gap = 7, 4
    f = fit_font(path, text, w - 10 - arrow_w - gap, 12)
    text_w = f.getlength(text)
    total = text_w + gap + arrow_w
    x = round((w - total) / 2)
    top, bottom = text_height(f, text)
    y = round((h - (bottom - top)) / 2 - top)
    shade = mix(colours[1], (0, 0, 0), 0.5)
    draw.text((x + 1, y + 1), text, font=f, fill=shade)
    draw.text((x, y), text, font=f, fill=(255, 255, 255))
    ax = x + round(text_w) + gap
    cy = h / 2
    if arrow == "down":
        points = [(ax, cy - 2), (ax + arrow_w - 1, cy - 2), (ax + (arrow_w - 1) / 2, cy + 2)]
    else:
        points = [(ax + 1, cy - 4), (ax + 1, cy + 4), (ax + arrow_w - 1, cy)]
    draw.polygon([(px + 1, py + 1) for px, py in points], fill=shade)
    draw.polygon(points, fill=(255, 255, 255))
    return image


def centred_word(size, colours, background, text, path, largest):
    w, h = size
    image = button_face(size, colours, background)
    draw = ImageDraw.Draw(image)
    f = fit_font(path, text, w - 10, largest)
    top, bottom = text_height(f, text)
    x = round((w - f.getlength(text)) / 2)
    y = round((h - (bottom - top)) / 2 - top)
    draw.text((x + 1, y + 1), text, font=f, fill=mix(colours[1], (0, 0, 0), 0.5))
    draw.text((x, y), text, font=f, fill=(255, 255, 255))
    return image


def cross_face(size, colours, background):
    w, h = size
    image = button_face(size, colours, background, radius=3)
    scale = 4
    layer = Image.new("L", (w * scale, h * scale), 0)
    d = ImageDraw.Draw(layer)
    half = (h - 8) / 2
    cx, cy = w / 2, h / 2
    for sx, sy in ((1, 1), (1, -1)):
        d.line([((cx - half * sx) * scale, (cy - half * sy) * scale),
                ((cx + half * sx) * scale, (cy + half * sy) * scale)], fill=255, width=round(2.2 * scale))
    mask = layer.resize(size, Image.LANCZOS)
    shade = Image.new("RGB", size, mix(colours[1], (0, 0, 0), 0.5))
    image.paste(shade, (1, 1), mask)
    image.paste(Image.new("RGB", size, (255, 255, 255)), (0, 0), mask)
    return image


def area_colour(image, box):
    """The mean colour of the face under a button."""
    region = image.crop(box).resize((1, 1), Image.BOX)
    return region.getpixel((0, 0))


# --------------------------------------------------------------------- icon

def draw_icon_master(size=384):
    """The program icon, large and with alpha: a disc and a download arrow on a blue tile."""
    s = size
    image = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    tile = vertical_gradient((s, s), (0, 104, 181), (0, 44, 98)).convert("RGBA")
    image.paste(tile, (0, 0), rounded_mask((s, s), round(s * 0.2), scale=1))
    d = ImageDraw.Draw(image)
    c = s * 0.44
    r = s * 0.34
    # The disc: a silver ring with a coloured sheen and a hub.
    d.ellipse([c - r, c - r, c + r, c + r], fill=(214, 220, 230, 255), outline=(120, 132, 150, 255),
              width=max(1, round(s * 0.012)))
    sheen = [(150, 200, 255), (190, 160, 240), (250, 200, 150), (170, 230, 200)]
    for i, colour in enumerate(sheen):
        start = -60 + i * 35
        d.pieslice([c - r * 0.92, c - r * 0.92, c + r * 0.92, c + r * 0.92], start, start + 30,
                   fill=colour + (255,))
    d.ellipse([c - r * 0.42, c - r * 0.42, c + r * 0.42, c + r * 0.42], fill=(236, 240, 246, 255))
    d.ellipse([c - r * 0.3, c - r * 0.3, c + r * 0.3, c + r * 0.3], fill=(168, 178, 194, 255))
    d.ellipse([c - r * 0.13, c - r * 0.13, c + r * 0.13, c + r * 0.13], fill=(0, 64, 132, 255))
    # The download arrow at the lower right, orange with a white rim.
    ax, top, bottom = s * 0.7, s * 0.42, s * 0.9
    shaft, head = s * 0.075, s * 0.19
    arrow = [(ax - shaft, top), (ax + shaft, top), (ax + shaft, bottom - head), (ax + head, bottom - head),
             (ax, bottom), (ax - head, bottom - head), (ax - shaft, bottom - head)]
    d.polygon(arrow, fill=ACCENT + (255,), outline=(255, 255, 255, 255), width=max(1, round(s * 0.022)))
    return image


def write_ico(master, sizes, name):
    """A Windows .ico whose images are 32-bit bitmaps with an AND mask."""
    images = []
    for size in sizes:
        small = master.resize((size, size), Image.LANCZOS)
        pixels = small.load()
        rows = []
        for y in range(size - 1, -1, -1):  # bottom-up
            row = bytearray()
            for x in range(size):
                r, g, b, a = pixels[x, y]
                row += bytes((b, g, r, a))
            rows.append(bytes(row))
        mask_stride = ((size + 31) // 32) * 4
        mask_rows = []
        for y in range(size - 1, -1, -1):
            row = bytearray(mask_stride)
            for x in range(size):
                if pixels[x, y][3] == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask_rows.append(bytes(row))
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                             size * size * 4 + mask_stride * size, 0, 0, 0, 0)
        images.append((size, header + b"".join(rows) + b"".join(mask_rows)))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    for size, blob in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        data += blob
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(directory + data)


# --------------------------------------------------------------------- main

def main():
    face = draw_face()
    face.save(os.path.join(HERE, "main_face.jpg"), format="JPEG", quality=92, subsampling=0,
              optimize=False, progressive=False)

    # Main window buttons, each on the colour of the face beneath it.
    down_bg = area_colour(face, (354, 265, 415, 285))
    search_bg = area_colour(face, (354, 148, 415, 168))
    title_bg = area_colour(face, (440, 1, 509, 20))
    for state, colours in enumerate((BLUE_FACE, ORANGE_FACE)):
        save_bmp(word_with_arrow((61, 20), colours, down_bg, "다운로드", HANGUL_BOLD, "down"),
                 f"down_kr{state}.bmp")
        save_bmp(word_with_arrow((61, 20), colours, search_bg, "찾아보기", HANGUL_BOLD, "right"),
                 f"search_kr{state}.bmp")
        save_bmp(word_with_arrow((70, 20), colours, down_bg, "Download", LATIN_BOLD, "down"),
                 f"down_en{state}.bmp")
        save_bmp(word_with_arrow((61, 20), colours, search_bg, "Search", LATIN_BOLD, "right"),
                 f"search_en{state}.bmp")
        save_bmp(centred_word((61, 22), colours, FORM_FACE, "확인", HANGUL_BOLD, 13), f"ok_kr{state}.bmp")
        save_bmp(centred_word((61, 22), colours, FORM_FACE, "OK", LATIN_BOLD, 12), f"ok_en{state}.bmp")
    save_bmp(centred_word((27, 19), GREY_FACE, title_bg, "?", LATIN_BOLD, 13), "help0.bmp")
    save_bmp(centred_word((27, 19), HOT_BLUE_FACE, title_bg, "?", LATIN_BOLD, 13), "help1.bmp")
    save_bmp(cross_face((43, 19), RED_FACE, title_bg), "exit0.bmp")
    save_bmp(cross_face((43, 19), BRIGHT_RED_FACE, title_bg), "exit1.bmp")
    save_bmp(cross_face((44, 20), RED_FACE, FORM_FACE), "close0.bmp")
    save_bmp(cross_face((44, 20), BRIGHT_RED_FACE, FORM_FACE), "close1.bmp")

    master = draw_icon_master()
    write_ico(master, (96, 48, 32, 24, 16), "movarek.ico")
    about = Image.new("RGB", (32, 32), FORM_FACE)
    small = master.resize((32, 32), Image.LANCZOS)
    about.paste(small, (0, 0), small)
    save_bmp(about, "about_icon.bmp")


if __name__ == "__main__":
    main()
