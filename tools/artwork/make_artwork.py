#!/usr/bin/python3
"""Draws the launcher's artwork procedurally (no source pictures) in one dark
teal-and-gold style built on the widget colour table, and writes it into
resources/art/ where resources/artwork.rc links it into the executable.

Run from anywhere: python3 tools/artwork/make_artwork.py  (needs python3-pil and
python3-numpy). The output is deterministic (fixed random seeds), so a rerun only
changes files whose drawing code changed.
"""
import math
import os
import sys

import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "resources", "art")
FONT = os.path.join(ROOT, "resources", "fonts", "Cinzel-Bold.ttf")

# The widget colour table.
WINDOW = (0x06, 0x10, 0x0E)
PANEL = (0x0A, 0x15, 0x12)
HIGHLIGHT = (0x1F, 0x6F, 0x5F)
JADE = (0x46, 0xC3, 0xA4)
GOLD = (0xF6, 0xDC, 0x9B)
LIGHT_BRONZE = (0xE3, 0xBD, 0x69)
BRONZE = (0x9A, 0x7A, 0x3A)
BODY = (0xEC, 0xE6, 0xD3)
DISABLED = (0x7E, 0x8A, 0x82)

SS = 4  # supersampling factor for crisp anti-aliased shapes


# ---------------------------------------------------------------- helpers

def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(int(round(lerp(a, b, t))) for a, b in zip(c0, c1))


def ramp(stops, t):
    """Colour at t (array) along stops [(position, (r, g, b)), ...]."""
    t = np.clip(t, 0, 1)
    out = np.zeros(t.shape + (3,), np.float32)
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        m = (t >= p0) & (t <= p1)
        k = ((t - p0) / max(p1 - p0, 1e-6))[m][:, None]
        out[m] = np.array(c0, np.float32) * (1 - k) + np.array(c1, np.float32) * k
    return out


def noise(shape, scale, rng, octaves=5, stretch=1.0):
    """Fractal value noise in 0..1 of shape (h, w); stretch > 1 elongates it sideways."""
    h, w = shape
    total = np.zeros(shape, np.float32)
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        gw = max(2, int(w / scale * 2 ** o / stretch))
        gh = max(2, int(h / scale * 2 ** o))
        grid = (rng.random((gh, gw)) * 255).astype(np.uint8)
        layer = Image.fromarray(grid).resize((w, h), Image.BICUBIC)
        total += np.asarray(layer, np.float32) / 255 * amp
        norm += amp
        amp *= 0.5
    return total / norm


def ridge(width, base, rough, rng, smooth=1):
    """A mountain ridge line: heights (pixels) per column by midpoint displacement."""
    n = 1
    while n < width:
        n *= 2
    pts = np.zeros(n + 1, np.float32)
    pts[0], pts[-1] = rng.uniform(-1, 1) * rough, rng.uniform(-1, 1) * rough
    step, amp = n, rough
    while step > 1:
        half = step // 2
        for i in range(half, n, step):
            pts[i] = (pts[i - half] + pts[i + half]) / 2 + rng.uniform(-1, 1) * amp
        step, amp = half, amp * 0.55
    line = base + pts[:width]
    if smooth > 1:
        k = np.ones(smooth) / smooth
        line = np.convolve(np.pad(line, smooth, mode="edge"), k, mode="same")[smooth:-smooth]
    return line


def box_mean(a, r):
    """Mean of a over the (2r+1)-square around each pixel (edges clamped), by
    summed-area tables."""
    p = np.pad(a, ((r + 1, r), (r + 1, r)) + ((0, 0),) * (a.ndim - 2), mode="edge")
    c = p.cumsum(0).cumsum(1)
    k = 2 * r + 1
    return (c[k:, k:] - c[:-k, k:] - c[k:, :-k] + c[:-k, :-k]) / (k * k)


def shifted(a, dy, dx):
    """a moved by (dy, dx) with its edge pixels repeated into the gap."""
    pad = ((abs(dy), abs(dy)), (abs(dx), abs(dx))) + ((0, 0),) * (a.ndim - 2)
    p = np.pad(a, pad, mode="edge")
    h, w = a.shape[:2]
    return p[abs(dy) - dy:abs(dy) - dy + h, abs(dx) - dx:abs(dx) - dx + w]


def kuwahara(rgb, r):
    """Oil-paint look: every pixel takes the mean of whichever of its four (r+1)-square
    quadrants varies least, which flattens areas into strokes and keeps edges."""
    lum = rgb.mean(axis=2)
    h, w = lum.shape
    half = r // 2
    mean_l = box_mean(lum, half)
    mean_l2 = box_mean(lum * lum, half)
    mean_c = box_mean(rgb, half)
    var = mean_l2 - mean_l ** 2
    best = np.full((h, w), np.inf, np.float32)
    out = np.zeros_like(rgb)
    for dy in (-half, half):
        for dx in (-half, half):
            v = shifted(var, dy, dx)
            m = shifted(mean_c, dy, dx)
            better = v < best
            best = np.where(better, v, best)
            out[better] = m[better]
    return out


def to_image(arr):
    return Image.fromarray(np.clip(arr, 0, 255).astype(np.uint8))


def save(img, name, **kw):
    path = os.path.join(OUT, name)
    img.save(path, **kw)
    print("wrote", os.path.relpath(path, ROOT), img.size)


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


# ---------------------------------------------------------------- background

def background():
    W, H = 1685, 933
    rng = np.random.default_rng(1701)
    y = np.linspace(0, 1, H, dtype=np.float32)[:, None] * np.ones((1, W), np.float32)
    x = np.ones((H, 1), np.float32) * np.linspace(0, 1, W, dtype=np.float32)[None, :]
    horizon = 0.60
    sun = (0.60, 0.475)

    # Sky: deep teal night above, through jade and ash into an amber horizon.
    sky_t = y / horizon
    sky = ramp([(0.0, (8, 28, 32)), (0.30, (16, 54, 58)), (0.55, (38, 84, 80)),
                (0.75, (120, 112, 84)), (0.90, (214, 160, 92)), (1.0, (246, 204, 128))], sky_t)
    d = np.sqrt(((x - sun[0]) * 1.8) ** 2 + (y - sun[1]) ** 2)
    glow = np.exp(-(d / 0.16) ** 2)[..., None]
    sky = sky * (1 - 0.55 * glow) + np.array([255, 214, 140], np.float32) * 0.55 * glow
    halo = np.exp(-(d / 0.45) ** 2)[..., None] * 0.35
    sky += np.array([120, 80, 30], np.float32) * halo
    core = np.clip((0.03 - d) / 0.004, 0, 1)[..., None]
    sky = sky * (1 - core) + np.array([255, 244, 214], np.float32) * core

    # Stars in the upper sky, fading towards the glow.
    stars = rng.random((H, W)) > 0.9986
    star_fade = np.clip(1 - y / 0.35, 0, 1) * (rng.random((H, W)) * 0.7 + 0.3)
    sky += (stars * star_fade * 170)[..., None]

    # Clouds: long streaks, lit gold from below near the sun, teal-violet above.
    c = noise((H, W), 220, rng, octaves=6, stretch=5.0)
    c = (c - c.mean()) / (c.std() + 1e-6)
    band = np.exp(-((y - 0.30) / 0.15) ** 2) + 0.7 * np.exp(-((y - 0.47) / 0.045) ** 2)
    cover = np.clip((c - 0.1) * 0.9, 0, 1) * np.clip(band, 0, 1)
    lit = np.clip(1 - np.abs(y - 0.5) / 0.35, 0, 1) * (0.45 + 0.55 * np.exp(-(d / 0.5) ** 2))
    cloud_col = ramp([(0, (22, 40, 50)), (0.45, (70, 70, 80)), (0.75, (200, 130, 90)),
                      (1.0, (255, 208, 140))], lit)
    shade = noise((H, W), 90, rng, octaves=4, stretch=3.0)
    cloud_col *= (0.75 + 0.5 * shade)[..., None]
    sky = sky * (1 - cover[..., None] * 0.85) + cloud_col * cover[..., None] * 0.85

    img = sky.copy()

    # Mountain ranges, far to near, hazier with distance.
    layers = [
        (0.515, 60, 9, (60, 86, 88), 0.45),
        (0.560, 85, 5, (34, 60, 60), 0.35),
        (0.600, 50, 3, (14, 30, 30), 0.15),
    ]
    cols = np.arange(W)
    ridges = []
    for i, (base, rough, smooth, colour, haze) in enumerate(layers):
        line = ridge(W, base * H, rough, rng, smooth)
        # A taller peak left of centre for the far ranges.
        if i < 2:
            line -= 70 * np.exp(-((cols - W * (0.28 + 0.45 * i)) / (W * 0.07)) ** 2) * (1.2 - i * 0.5)
        ridges.append(line)
        mask = (np.arange(H)[:, None] >= line[None, :]).astype(np.float32)
        mask = np.asarray(Image.fromarray((mask * 255).astype(np.uint8)).filter(
            ImageFilter.GaussianBlur(0.8)), np.float32) / 255
        depth = np.clip((np.arange(H)[:, None] - line[None, :]) / 90, 0, 1)
        tex = noise((H, W), 40, rng, octaves=4, stretch=0.6)
        col = np.array(colour, np.float32) * (0.85 + 0.3 * tex[..., None])
        # Rim light from the sun on the slopes facing it.
        rim = np.exp(-depth * 6)[..., None] * np.exp(-(d / 0.5) ** 2)[..., None] * (0.9 - i * 0.3)
        col = col + np.array([230, 170, 90], np.float32) * rim * 0.6
        hazed = col * (1 - haze) + np.array([170, 130, 90], np.float32) * haze * (1 - depth[..., None] * 0.6)
        img = img * (1 - mask[..., None]) + hazed * mask[..., None]

    # The mere: reflects the sky, darker and rippled, with the sun's glitter path.
    water_top = int(0.645 * H)
    yy = np.arange(H)[:, None]
    refl_rows = np.clip(2 * water_top - yy, 0, H - 1).repeat(W, axis=1)
    scene = img.copy()
    ripple = noise((H, W), 120, rng, octaves=5, stretch=14)
    shift = ((ripple - 0.5) * 26).astype(int)
    refl_cols = np.clip(cols[None, :] + shift, 0, W - 1)
    reflection = scene[refl_rows, refl_cols] * 0.62
    deep = np.clip((yy - water_top) / (H - water_top), 0, 1)
    reflection = reflection * (1 - deep[..., None] * 0.75) + np.array(WINDOW, np.float32) * deep[..., None] * 0.75
    streaks = noise((H, W), 30, rng, octaves=3, stretch=22)
    glitter_w = 0.035 + 0.10 * deep
    glitter = np.exp(-((x - sun[0]) / glitter_w) ** 2) * np.clip((streaks - 0.52) * 5, 0, 1)
    reflection += (np.array([255, 220, 150], np.float32) * (glitter * (1 - deep * 0.6))[..., None])
    water = (yy >= water_top).astype(np.float32)
    shoreline = ridge(W, water_top, 4, rng, 9)
    water = (yy >= shoreline[None, :]).astype(np.float32)
    img = img * (1 - water[..., None]) + reflection * water[..., None]

    # Painted look for sky, hills and water: flattened into strokes, edges kept.
    img = to_image(kuwahara(img, 6)).convert("RGBA")
    # The first stars, painted on top so the strokes do not wipe them out.
    stars = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    sd = ImageDraw.Draw(stars)
    srng = np.random.default_rng(11)
    for _ in range(140):
        sx, sy = srng.uniform(0, W), srng.uniform(0, 0.33) ** 1.4 * H
        fade = 1 - sy / (0.36 * H)
        r = srng.choice([0.6, 0.8, 1.1, 1.5], p=[0.5, 0.3, 0.15, 0.05])
        sd.ellipse([sx - r, sy - r, sx + r, sy + r], fill=(236, 230, 211, int(200 * fade * srng.uniform(0.4, 1))))
    img = Image.alpha_composite(img, stars)

    # Silhouettes: a ruined watchtower on the far shore, pine-clad shores both sides.
    sil = Image.new("L", (W * 2, H * 2), 0)
    dr = ImageDraw.Draw(sil)
    S = 2

    def tower(cx, base, h, w):
        dr.rectangle([S * (cx - w / 2), S * (base - h), S * (cx + w / 2), S * base], fill=255)
        for k in range(4):  # battlements
            bx = cx - w / 2 - 2 + k * (w + 4) / 3.5
            dr.rectangle([S * bx, S * (base - h - 7), S * (bx + (w + 4) / 7), S * (base - h)], fill=255)
        dr.polygon([(S * (cx - w / 2 - 3), S * (base - h)), (S * (cx + w / 2 + 3), S * (base - h)),
                    (S * (cx + w / 2 + 3), S * (base - h + 4)), (S * (cx - w / 2 - 3), S * (base - h + 4))], fill=255)

    def pine(cx, base, h):
        w = h * 0.36
        tiers = 5
        for k in range(tiers):
            t0 = base - h * (k / tiers) * 0.92
            t1 = base - h * ((k + 1.6) / tiers) * 0.92
            ww = w * (1 - k / (tiers + 1.5))
            dr.polygon([(S * (cx - ww), S * t0), (S * (cx + ww), S * t0), (S * cx, S * t1)], fill=255)
        dr.rectangle([S * (cx - h * 0.025), S * (base - h * 0.1), S * (cx + h * 0.025), S * (base + 4)], fill=255)

    # Shores framing the view: each runs from high at the window's side down to the
    # bottom edge, with pines along its crest.
    def shore(points, corner):
        xs = np.array([p[0] for p in points], np.float32) * W
        ys = np.array([p[1] for p in points], np.float32) * H
        t = np.linspace(0, 1, 80)
        px = np.interp(t, np.linspace(0, 1, len(xs)), xs)
        py = np.interp(t, np.linspace(0, 1, len(ys)), ys) + np.sin(t * 37) * 3
        outline = list(zip(px, py))
        dr.polygon([(S * a, S * b) for a, b in outline] + [(S * corner[0], S * corner[1]),
                                                         (S * corner[0], S * points[0][1] * H)], fill=255)
        return outline

    prng = np.random.default_rng(7)
    left = shore([(0, 0.50), (0.08, 0.515), (0.16, 0.55), (0.24, 0.585), (0.31, 0.64), (0.36, 0.70),
                  (0.385, 0.76), (0.42, 0.83), (0.44, 0.90), (0.47, 1.0)], (0, H))
    right = shore([(1.0, 0.56), (0.92, 0.585), (0.86, 0.615), (0.80, 0.66), (0.76, 0.72),
                   (0.735, 0.79), (0.70, 0.86), (0.685, 0.93), (0.665, 1.0)], (W, H))
    # A small keep on the left crest, among the pines: a battlemented tower, a
    # turret with a pointed roof, and the wall between them.
    # At 0.19 of the width it stays in view when a narrower window crops the sides.
    kx, ky = 0.19 * W, 0.575 * H
    dr.rectangle([S * (kx - 8), S * (ky - 40), S * (kx + 62), S * (ky + 10)], fill=255)
    for bx in range(0, 70, 10):
        dr.rectangle([S * (kx - 8 + bx), S * (ky - 46), S * (kx - 3 + bx), S * (ky - 40)], fill=255)
    tower(kx, ky, 100, 30)
    tx = kx + 64
    dr.rectangle([S * (tx - 9), S * (ky - 66), S * (tx + 9), S * (ky + 10)], fill=255)
    dr.polygon([(S * (tx - 13), S * (ky - 66)), (S * tx, S * (ky - 104)), (S * (tx + 13), S * (ky - 66))], fill=255)
    dr.line([(S * tx, S * (ky - 104)), (S * tx, S * (ky - 118))], fill=255, width=2 * S)
    for outline, count, scale in ((left, 46, 1.0), (right, 32, 0.9)):
        for k in range(count):
            t = min(0.97, (k + prng.uniform(-0.3, 0.3)) / count)
            i = int(t * (len(outline) - 1))
            px, py = outline[i]
            if outline is left and 0.165 * W < px < 0.265 * W:
                continue  # keep the tower clear
            # Nearer the bottom the trees are nearer the eye, so taller.
            height = prng.uniform(60, 120) * scale * (0.75 + 0.9 * t)
            pine(px + prng.uniform(-10, 10), py + 8, height)
    sil = sil.resize((W, H), Image.LANCZOS)

    dark = Image.new("RGBA", (W, H), rgba((5, 14, 13)))
    img = Image.composite(dark, img, sil)
    # Warm rim on silhouette edges facing the sky.
    edge = ImageChops.subtract(sil, sil.filter(ImageFilter.MaxFilter(3)).point(lambda v: v).transform(
        (W, H), Image.AFFINE, (1, 0, 0, 0, 1, -2)))
    rim = Image.new("RGBA", (W, H), rgba((200, 140, 70)))
    img = Image.composite(rim, img, edge.point(lambda v: int(v * 0.5)))

    # Soften the silhouettes' edges a little, add canvas grain and a vignette.
    arr = kuwahara(np.asarray(img.convert("RGB"), np.float32), 2)
    arr = np.asarray(to_image(arr).filter(ImageFilter.GaussianBlur(0.5)), np.float32)
    grain = noise((H, W), 3, rng, octaves=2) - 0.5
    arr += grain[..., None] * 6
    vx = (x - 0.5) * 1.25
    vy = (y - 0.48) * 1.5
    vignette = np.clip(1 - (vx ** 2 + vy ** 2) * 0.75, 0.25, 1)[..., None]
    # The launcher darkens the picture towards the bottom; keep it a little bright.
    arr *= vignette * 1.12
    save(to_image(arr), "background.jpg", quality=90, subsampling=0, optimize=True)


# ---------------------------------------------------------------- gold treatment

def gold_fill(size, top=0.0, bottom=1.0):
    """A brushed-gold RGBA fill of size: light at the top, bronze at the bottom, with a
    bright band a third of the way down."""
    w, h = size
    t = (np.linspace(0, 1, h, dtype=np.float32)[:, None] - top) / max(bottom - top, 1e-6)
    col = ramp([(0.0, (255, 240, 196)), (0.22, GOLD), (0.45, LIGHT_BRONZE), (0.55, (200, 150, 70)),
                (0.62, (236, 196, 112)), (1.0, BRONZE)], t)
    col = np.repeat(col, w, axis=1)
    rng = np.random.default_rng(5)
    brush = noise((h, w), 6, rng, octaves=2, stretch=10) - 0.5
    col += brush[..., None] * 18
    a = np.full((h, w, 1), 255, np.float32)
    return to_image(np.concatenate([col, a], axis=2))


def gilded(mask, bevel=2.0, stroke=3, glow=0):
    """Gold object from an L mask: gradient fill, bevel light and shade, dark stroke,
    optional warm glow. Returns RGBA of the mask's size."""
    w, h = mask.size
    m = np.asarray(mask, np.float32) / 255
    bb = mask.getbbox() or (0, 0, w, h)
    fill = gold_fill((w, h), bb[1] / h, bb[3] / h)
    # Bevel: light where the mask falls off towards the top-left, shade bottom-right.
    soft = np.asarray(mask.filter(ImageFilter.GaussianBlur(bevel)), np.float32) / 255
    gy, gx = np.gradient(soft)
    light = np.clip(-(gx + gy) * bevel * 2.2, -1, 1)
    f = np.asarray(fill, np.float32)
    f[..., :3] += np.where(light > 0, light * 120, light * 150)[..., None]
    f[..., 3] = m * 255
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    if glow:
        g = mask.filter(ImageFilter.GaussianBlur(glow))
        gl = Image.new("RGBA", (w, h), rgba((232, 170, 80)))
        gl.putalpha(g.point(lambda v: int(v * 0.55)))
        out = Image.alpha_composite(out, gl)
    if stroke:
        outline = mask.filter(ImageFilter.MaxFilter(stroke * 2 + 1))
        dark = Image.new("RGBA", (w, h), rgba((14, 10, 4)))
        dark.putalpha(outline)
        shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        shadow.paste(dark, (0, stroke), dark)
        out = Image.alpha_composite(out, shadow)
        out = Image.alpha_composite(out, dark)
    return Image.alpha_composite(out, to_image(np.clip(f, 0, 255)))


def text_mask(text, size, font_size, tracking=0.0, pos=None):
    """An L mask with text in the display font, centred (or at pos), letter-spaced."""
    font = ImageFont.truetype(FONT, font_size)
    img = Image.new("L", size, 0)
    d = ImageDraw.Draw(img)
    widths = [font.getlength(ch) for ch in text]
    total = sum(widths) + tracking * font_size * (len(text) - 1)
    asc, desc = font.getmetrics()
    x = (size[0] - total) / 2 if pos is None else pos[0]
    y = (size[1] - asc) / 2 if pos is None else pos[1]
    for ch, wd in zip(text, widths):
        d.text((x, y), ch, font=font, fill=255)
        x += wd + tracking * font_size
    return img


def diamond(d, cx, cy, rx, ry, fill):
    d.polygon([(cx, cy - ry), (cx + rx, cy), (cx, cy + ry), (cx - rx, cy)], fill=fill)


# ---------------------------------------------------------------- logo and ornament

def fitted_text(text, box, height, tracking):
    """An L mask of text in the display font, as large as fits box width, cropped."""
    size = height
    while True:
        m = text_mask(text, (box[0] * 2, box[1] * 2), size, tracking=tracking)
        bb = m.getbbox()
        if bb[2] - bb[0] <= box[0] or size < 10:
            return m.crop(bb)
        size = int(size * 0.96)


def logo():
    W, H = 800, 332
    k = 2  # draw at twice the size, then reduce
    w, h = W * k, H * k
    mask = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(mask)
    # Word-mark: DUSKMERE large, a rule with a gem, LEGENDS letter-spaced between
    # flourishes; room left around it for the stroke and the glow.
    title = fitted_text("DUSKMERE", (700 * k, h), 150 * k, 0.03)
    top = 44 * k
    mask.paste(title, ((w - title.size[0]) // 2, top))
    title_bottom = top + title.size[1]
    ry = title_bottom + 20 * k
    d.polygon([(w / 2 - 290 * k, ry), (w / 2, ry - 3 * k), (w / 2 + 290 * k, ry), (w / 2, ry + 3 * k)], fill=255)
    sub = fitted_text("LEGENDS", (330 * k, h), 60 * k, 0.30)
    sy = ry + 24 * k
    sx = (w - sub.size[0]) // 2
    mask.paste(sub, (sx, sy))
    mid = sy + sub.size[1] / 2
    for side in (-1, 1):
        x0 = sx - 22 * k if side < 0 else sx + sub.size[0] + 22 * k
        x1 = x0 + side * 150 * k
        d.polygon([(x0, mid - 3 * k), (x1, mid), (x0, mid + 3 * k)], fill=255)
        diamond(d, x0, mid, 8 * k, 8 * k, 255)
        diamond(d, x1 + side * 10 * k, mid, 5 * k, 5 * k, 255)
    art = gilded(mask, bevel=2.4 * k, stroke=3 * k, glow=14 * k)
    gem = Image.new("L", (w, h), 0)
    diamond(ImageDraw.Draw(gem), w / 2, ry, 15 * k, 12 * k, 255)
    art = Image.alpha_composite(art, jade_gem(gem))
    # Centre the whole mark, glow included, in the canvas.
    bb = art.getchannel("A").point(lambda v: 255 if v > 8 else 0).getbbox()
    centred = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    centred.paste(art.crop(bb), ((w - (bb[2] - bb[0])) // 2, (h - (bb[3] - bb[1])) // 2))
    save(centred.resize((W, H), Image.LANCZOS), "logo.png", optimize=True)


def jade_gem(mask):
    """A faceted jade gem from an L mask, with a dark rim."""
    w, h = mask.size
    bb = mask.getbbox()
    cx, cy = (bb[0] + bb[2]) / 2, (bb[1] + bb[3]) / 2
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    facet = np.where(xx < cx, 0.15, -0.1) + np.where(yy < cy, 0.25, -0.2)
    base = np.array(HIGHLIGHT, np.float32) * (1 + facet[..., None]) + np.array(JADE, np.float32) * 0.35
    hl = np.exp(-(((xx - cx + (bb[2] - bb[0]) * 0.15) ** 2 + (yy - cy + (bb[3] - bb[1]) * 0.18) ** 2)
                  / (((bb[2] - bb[0]) * 0.12) ** 2 + 1)))
    base += hl[..., None] * 160
    out = np.concatenate([base, np.asarray(mask, np.float32)[..., None]], axis=2)
    gem = to_image(out)
    rim = Image.new("RGBA", (w, h), rgba((14, 10, 4)))
    rim.putalpha(mask.filter(ImageFilter.MaxFilter(5)))
    return Image.alpha_composite(rim, gem)


def ornament():
    W, H = 384, 51
    k = SS
    w, h = W * k, H * k
    mask = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(mask)
    cx, cy = w / 2, h / 2
    for side in (-1, 1):
        # A long tapered blade, a short parallel hairline and a small scroll.
        d.polygon([(cx + side * 30 * k, cy - 2.2 * k), (cx + side * 182 * k, cy), (cx + side * 30 * k, cy + 2.2 * k)], fill=255)
        d.line([(cx + side * 40 * k, cy - 8 * k), (cx + side * 120 * k, cy - 8 * k)], fill=255, width=int(1.2 * k))
        d.line([(cx + side * 40 * k, cy + 8 * k), (cx + side * 120 * k, cy + 8 * k)], fill=255, width=int(1.2 * k))
        for r, t in ((5.5, 2.2),):
            ex = cx + side * 36 * k
            d.ellipse([ex - r * k, cy - 8 * k - r * k, ex + r * k, cy - 8 * k + r * k], outline=255, width=int(t * k))
            d.ellipse([ex - r * k, cy + 8 * k - r * k, ex + r * k, cy + 8 * k + r * k], outline=255, width=int(t * k))
        diamond(d, cx + side * 128 * k, cy - 8 * k, 3 * k, 3 * k, 255)
        diamond(d, cx + side * 128 * k, cy + 8 * k, 3 * k, 3 * k, 255)
    diamond(d, cx, cy, 22 * k, 15 * k, 255)
    art = gilded(mask, bevel=1.2 * k, stroke=int(1.2 * k), glow=4 * k)
    gem = Image.new("L", (w, h), 0)
    diamond(ImageDraw.Draw(gem), cx, cy, 12 * k, 8 * k, 255)
    art = Image.alpha_composite(art, jade_gem(gem))
    save(art.resize((W, H), Image.LANCZOS), "ornament.png", optimize=True)


# ---------------------------------------------------------------- frames (64 x 64, 16-px insets)

def frame(name, border, fill=None, double=False, corner_gem=True, pressed=False, radius=5,
          inner_glow=None):
    """An engraved frame: a dark outer edge, a bevelled metal band, an inner hairline,
    corner accents inside the 16-pixel corners; edges are uniform along their length
    so the nine slices stretch cleanly. fill, when given, is (top colour, bottom colour)."""
    N, k = 64, SS
    n = N * k
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    if fill:
        f = Image.new("RGBA", (n, n))
        arr = ramp([(0, fill[0]), (1, fill[1])], np.linspace(0, 1, n, dtype=np.float32)[:, None])
        arr = np.repeat(arr, n, axis=1)
        f = to_image(np.concatenate([arr, np.full((n, n, 1), 255, np.float32)], axis=2))
        m = Image.new("L", (n, n), 0)
        ImageDraw.Draw(m).rounded_rectangle([2 * k, 2 * k, n - 2 * k - 1, n - 2 * k - 1], radius=radius * k, fill=255)
        f.putalpha(m)
        img = Image.alpha_composite(img, f)
        if inner_glow:
            g = Image.new("L", (n, n), 0)
            ImageDraw.Draw(g).rounded_rectangle([2 * k, 2 * k, n - 2 * k - 1, n - 2 * k - 1], radius=radius * k, outline=255, width=6 * k)
            g = g.filter(ImageFilter.GaussianBlur(3 * k))
            gl = Image.new("RGBA", (n, n), rgba(inner_glow[0]))
            gl.putalpha(ImageChops.multiply(g, m).point(lambda v: int(v * inner_glow[1])))
            img = Image.alpha_composite(img, gl)
    # Dark outer edge, then the metal band.
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, n - 1, n - 1], radius=(radius + 1) * k, outline=rgba(WINDOW, 230), width=int(1.0 * k))
    band = Image.new("L", (n, n), 0)
    ImageDraw.Draw(band).rounded_rectangle([1 * k, 1 * k, n - 1 * k - 1, n - 1 * k - 1], radius=radius * k, outline=255, width=int(2.5 * k))
    if double:
        ImageDraw.Draw(band).rounded_rectangle([5 * k, 5 * k, n - 5 * k - 1, n - 5 * k - 1], radius=max(radius - 3, 1) * k, outline=255, width=int(1.2 * k))
    else:
        ImageDraw.Draw(band).rounded_rectangle([5 * k, 5 * k, n - 5 * k - 1, n - 5 * k - 1], radius=max(radius - 3, 1) * k, outline=150, width=int(0.9 * k))
    if corner_gem:
        bd = ImageDraw.Draw(band)
        for sx in (1, -1):
            for sy in (1, -1):
                cx = 5.5 * k if sx > 0 else n - 5.5 * k
                cy = 5.5 * k if sy > 0 else n - 5.5 * k
                diamond(bd, cx, cy, 3.8 * k, 3.8 * k, 255)
                # An engraved bracket inside each corner, kept within the 16-pixel
                # corner so it never stretches.
                bx, by = cx + sx * 3.5 * k, cy + sy * 3.5 * k
                bd.line([(bx, by), (bx + sx * 6 * k, by)], fill=210, width=int(0.9 * k))
                bd.line([(bx, by), (bx, by + sy * 6 * k)], fill=210, width=int(0.9 * k))
    metal = metal_band(band, border, pressed)
    img = Image.alpha_composite(img, metal)
    # The engraving: a dark groove cut along the middle of the metal band.
    groove = Image.new("L", (n, n), 0)
    ImageDraw.Draw(groove).rounded_rectangle([2.25 * k, 2.25 * k, n - 2.25 * k - 1, n - 2.25 * k - 1],
                                             radius=max(radius - 1, 1) * k, outline=150, width=int(0.7 * k))
    cut = Image.new("RGBA", (n, n), rgba((40, 26, 8)))
    cut.putalpha(groove)
    img = Image.alpha_composite(img, cut)
    save(img.resize((N, N), Image.LANCZOS), name, optimize=True)


def metal_band(mask, tone, pressed=False):
    """Colours an L mask as engraved metal of tone: lit from the top-left (or from the
    bottom-right when pressed)."""
    n = mask.size[0]
    light, mid, dark = tone
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float32) / n
    # The light falls per edge, so each straight edge is one colour along its length.
    top = yy < 0.5
    left = xx < 0.5
    near_h = np.minimum(yy, 1 - yy) < np.minimum(xx, 1 - xx)
    lit = np.where(near_h, np.where(top, 1.0, 0.0), np.where(left, 0.75, 0.25))
    if pressed:
        lit = 1 - lit
    col = ramp([(0, dark), (0.5, mid), (1, light)], lit)
    m = np.asarray(mask, np.float32)
    return to_image(np.concatenate([col, m[..., None]], axis=2))


def frames():
    gold = ((255, 236, 180), GOLD, BRONZE)
    bronze = (LIGHT_BRONZE, BRONZE, (84, 62, 28))
    light_bronze = (GOLD, LIGHT_BRONZE, BRONZE)
    grey = ((168, 176, 170), DISABLED, (58, 66, 62))
    frame("frame_combo_hover.png", light_bronze)
    frame("frame_window.png", bronze, double=True, radius=4)
    frame("frame_panel.png", bronze)
    frame("frame_button.png", bronze, fill=((22, 52, 46), (8, 22, 19)))
    frame("frame_button_hover.png", gold, fill=((34, 86, 74), (12, 34, 29)),
          inner_glow=(JADE, 0.35))
    frame("frame_button_pressed.png", light_bronze, fill=((6, 16, 14), (18, 44, 38)), pressed=True)
    frame("frame_button_disabled.png", grey, fill=((22, 28, 26), (12, 16, 15)), corner_gem=False)
    frame("frame_progress.png", bronze, radius=6, corner_gem=False)


# ---------------------------------------------------------------- play button (188 x 96)

def play_faces():
    W, H = 188, 96
    k = SS
    w, h = W * k, H * k
    states = {
        "play_normal.png": dict(fill=((40, 128, 106), (10, 44, 37)), tone=((255, 236, 180), GOLD, BRONZE), glow=0.0),
        "play_hover.png": dict(fill=((70, 195, 164), (18, 86, 72)), tone=((255, 246, 214), (255, 228, 160), LIGHT_BRONZE), glow=0.8),
        "play_pressed.png": dict(fill=((12, 50, 42), (30, 110, 92)), tone=(LIGHT_BRONZE, BRONZE, (84, 62, 28)), glow=0.0, pressed=True),
        "play_disabled.png": dict(fill=((44, 54, 51), (20, 26, 24)), tone=((150, 158, 152), DISABLED, (52, 60, 56)), glow=0.0),
    }
    # The outline: a long lozenge with pointed ends; the points live inside the
    # 86-pixel caps, the middle 16 pixels are straight.
    def lozenge(inset):
        x0, x1 = inset * 1.9, w - inset * 1.9
        yt, yb = 14 * k + inset, h - 14 * k - inset
        tip = 34 * k
        return [(x0, h / 2), (x0 + tip, yt), (x1 - tip, yt), (x1, h / 2), (x1 - tip, yb), (x0 + tip, yb)]

    for name, s in states.items():
        img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        # Soft shadow / hover glow behind the face.
        sh = Image.new("L", (w, h), 0)
        ImageDraw.Draw(sh).polygon(lozenge(0), fill=255)
        if s["glow"]:
            g = sh.filter(ImageFilter.GaussianBlur(7 * k))
            gl = Image.new("RGBA", (w, h), rgba(JADE))
            gl.putalpha(g.point(lambda v: int(v * s["glow"])))
            img = Image.alpha_composite(img, gl)
        shadow = Image.new("RGBA", (w, h), rgba(WINDOW))
        shadow.putalpha(sh.filter(ImageFilter.GaussianBlur(3 * k)).point(lambda v: int(v * 0.8)))
        img = Image.alpha_composite(img, shadow)
        # Metal rim.
        rim = Image.new("L", (w, h), 0)
        ImageDraw.Draw(rim).polygon(lozenge(2 * k), fill=255)
        rim_col = Image.new("RGBA", (w, h))
        t = np.linspace(0, 1, h, dtype=np.float32)[:, None]
        tone = s["tone"]
        stops = [(0, tone[0]), (0.5, tone[1]), (1, tone[2])]
        if s.get("pressed"):
            stops = [(0, tone[2]), (0.5, tone[1]), (1, tone[0])]
        arr = np.repeat(ramp(stops, t), w, axis=1)
        rim_col = to_image(np.concatenate([arr, np.asarray(rim, np.float32)[..., None]], axis=2))
        dark = Image.new("RGBA", (w, h), rgba((14, 10, 4)))
        dark.putalpha(ImageChops.subtract(rim.filter(ImageFilter.MaxFilter(2 * k + 1)), Image.new("L", (w, h), 0)))
        img = Image.alpha_composite(img, dark)
        img = Image.alpha_composite(img, rim_col)
        # Jewel-coloured face inside the rim.
        face = Image.new("L", (w, h), 0)
        ImageDraw.Draw(face).polygon(lozenge(6.5 * k), fill=255)
        top, bottom = s["fill"]
        arr = np.repeat(ramp([(0, top), (0.55, mix(top, bottom, 0.6)), (1, bottom)], t), w, axis=1)
        # A glassy highlight over the upper half.
        gloss = np.clip(1 - np.abs(t - 0.30) / 0.14, 0, 1) * 0.22
        arr = arr * (1 - gloss[..., None]) + 255 * gloss[..., None]
        face_img = to_image(np.concatenate([arr, np.asarray(face, np.float32)[..., None]], axis=2))
        img = Image.alpha_composite(img, face_img)
        # Engraved inner hairline and gold studs at the points.
        d = ImageDraw.Draw(img)
        d.polygon(lozenge(10.5 * k), outline=rgba(tone[1], 150), width=int(1.0 * k))
        for cx in (13 * k, w - 13 * k):
            diamond(d, cx, h / 2, 5.5 * k, 5.5 * k, rgba(tone[0]))
            diamond(d, cx, h / 2, 2.5 * k, 2.5 * k, rgba(tone[2]))
        out = img.resize((W, H), Image.LANCZOS)
        save(out, name, optimize=True)


# ---------------------------------------------------------------- glyphs (32 x 32)

def glyphs():
    N, k = 32, SS
    n = N * k
    for name, draw in (("glyph_close.png", "x"), ("glyph_minimise.png", "-")):
        m = Image.new("L", (n, n), 0)
        d = ImageDraw.Draw(m)
        wdt = int(3.0 * k)
        if draw == "x":
            a, b = 8.5 * k, n - 8.5 * k
            d.line([(a, a), (b, b)], fill=255, width=wdt)
            d.line([(a, b), (b, a)], fill=255, width=wdt)
            for px, py in ((a, a), (b, b), (a, b), (b, a)):
                d.ellipse([px - wdt / 2, py - wdt / 2, px + wdt / 2, py + wdt / 2], fill=255)
        else:
            y = 16 * k
            d.rectangle([8 * k, y - wdt / 2, n - 8 * k, y + wdt / 2], fill=255)
        img = Image.new("RGBA", (n, n), rgba(BODY))
        img.putalpha(m)
        save(img.resize((N, N), Image.LANCZOS), name, optimize=True)


# ---------------------------------------------------------------- window icon

def app_icon():
    sizes = [16, 24, 32, 48, 64, 128, 256]
    n = 256 * SS
    k = n / 256
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    # A dark teal shield-like tile with a gold rim, a jade gem and a gold "D".
    tile = Image.new("L", (n, n), 0)
    ImageDraw.Draw(tile).rounded_rectangle([8 * k, 8 * k, n - 8 * k, n - 8 * k], radius=52 * k, fill=255)
    t = np.linspace(0, 1, n, dtype=np.float32)[:, None]
    arr = np.repeat(ramp([(0, (26, 74, 64)), (1, WINDOW)], t), n, axis=1)
    img = Image.alpha_composite(img, to_image(np.concatenate([arr, np.asarray(tile, np.float32)[..., None]], axis=2)))
    rim = Image.new("L", (n, n), 0)
    ImageDraw.Draw(rim).rounded_rectangle([8 * k, 8 * k, n - 8 * k, n - 8 * k], radius=52 * k, outline=255, width=int(14 * k))
    img = Image.alpha_composite(img, gilded(rim, bevel=4 * k, stroke=0))
    letter = text_mask("D", (n, n), int(200 * k))
    bb = letter.getbbox()
    centred = Image.new("L", (n, n), 0)
    centred.paste(letter.crop(bb), ((n - (bb[2] - bb[0])) // 2, (n - (bb[3] - bb[1])) // 2 - int(6 * k)))
    img = Image.alpha_composite(img, gilded(centred, bevel=5 * k, stroke=int(5 * k)))
    gem = Image.new("L", (n, n), 0)
    diamond(ImageDraw.Draw(gem), n / 2, n - 44 * k, 20 * k, 14 * k, 255)
    img = Image.alpha_composite(img, jade_gem(gem))
    frames = [img.resize((s, s), Image.LANCZOS) for s in sizes]
    # Small sizes: sharpen so the rim and letter stay readable.
    frames = [f.filter(ImageFilter.UnsharpMask(1, 60, 2)) if f.size[0] <= 32 else f for f in frames]
    path = os.path.join(OUT, "launcher.ico")
    write_png_ico(path, frames)
    print("wrote", os.path.relpath(path, ROOT), [f.size[0] for f in frames])


def write_png_ico(path, images):
    """An .ico whose every entry is a PNG (as Windows Vista and later read them)."""
    import io
    import struct
    blobs = []
    for im in images:
        b = io.BytesIO()
        im.save(b, "PNG", optimize=True)
        blobs.append(b.getvalue())
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for im, blob in zip(images, blobs):
        s = im.size[0]
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(header + entries + b"".join(blobs))


def main():
    os.makedirs(OUT, exist_ok=True)
    only = set(sys.argv[1:])
    steps = [("background", background), ("logo", logo), ("ornament", ornament), ("frames", frames),
             ("play", play_faces), ("glyphs", glyphs), ("icon", app_icon)]
    for name, step in steps:
        if not only or name in only:
            step()


if __name__ == "__main__":
    main()
