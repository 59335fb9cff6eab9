#!/usr/bin/python3
"""Draws Vastrel's four editor pictures and writes them next to this script.

    /usr/bin/python3 resources/make_art.py [output-dir]

The PNGs are committed, so the build never runs this; run it again after changing the art and
commit the results. Every picture is drawn with antialiased vector paths and the light always
comes from the top-left: raised parts catch a highlight on their upper-left edge and cast a
shadow to the lower right, recessed parts are shadowed inside their upper-left edge.

Random texture (the brushed metal) uses fixed seeds so that a re-run gives the same pixels.
"""

import math
import os
import random
import re
import struct
import sys
import zlib

import cairo

# Where the editor puts things on the background, read from the editor's own layout header
# (window pixels: left, top, right, bottom, the right and bottom edges exclusive). The art leaves
# these areas for the controls and puts the emblem in the credits area.
LAYOUT_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layout.h")


def read_layout(path):
    """The window size, the rectangles and the knob's frame count of layout.h, by their names."""
    with open(path, encoding="utf-8") as header:
        text = header.read()
    numbers = dict(re.findall(r"^inline constexpr int (k\w+) = (\d+);$", text, re.MULTILINE))
    rects = {
        name: tuple(int(v) for v in values.split(","))
        for name, values in re.findall(r"^inline constexpr LayoutRect (k\w+)\{([\d, ]+)\};$", text, re.MULTILINE)
    }
    wanted_numbers = ("kWindowWidth", "kWindowHeight", "kKnobFrames")
    wanted_rects = ("kDryWetKnob", "kSizeKnob", "kDryWetCaption", "kSizeCaption", "kButton", "kCreditsArea")
    missing = [n for n in wanted_numbers if n not in numbers] + [n for n in wanted_rects if n not in rects]
    if missing:
        raise SystemExit(f"{path}: no line for {', '.join(missing)}")
    return {n: int(numbers[n]) for n in wanted_numbers}, rects


_numbers, _rects = read_layout(LAYOUT_HEADER)
WINDOW_W, WINDOW_H = _numbers["kWindowWidth"], _numbers["kWindowHeight"]
DRY_WET_KNOB = _rects["kDryWetKnob"]
SIZE_KNOB = _rects["kSizeKnob"]
DRY_WET_CAPTION = _rects["kDryWetCaption"]
SIZE_CAPTION = _rects["kSizeCaption"]
BUTTON = _rects["kButton"]
CREDITS_AREA = _rects["kCreditsArea"]

KNOB_SIZE = SIZE_KNOB[2] - SIZE_KNOB[0]  # one frame fills the knob rectangle
KNOB_FRAMES = _numbers["kKnobFrames"]
KNOB_SWEEP = 300.0  # degrees, seven o'clock clockwise over the top to five o'clock
BUTTON_W, BUTTON_H = BUTTON[2] - BUTTON[0], BUTTON[3] - BUTTON[1]  # one state; the picture stacks off above on

BORDER = 5  # width of the metal frame around the black panel
PANEL_RADIUS = 8.0

FONT = "Liberation Sans"

# Palette.
PANEL_TOP = (0.118, 0.122, 0.133)
PANEL_BOTTOM = (0.067, 0.071, 0.078)
EMBLEM_LIGHT = (0.60, 0.615, 0.64)
EMBLEM_DARK = (0.36, 0.37, 0.39)
ARC_BLUE = (0.20, 0.58, 1.0)
AMBER = (1.0, 0.66, 0.16)
CREDITS_RED = (0.91, 0.15, 0.17)


# ----------------------------------------------------------------------------------------------
# Small drawing helpers


def new_surface(w, h):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    options = cairo.FontOptions()
    # Grey antialiasing: subpixel colour fringes would show on transparent pictures.
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_style(cairo.HINT_STYLE_SLIGHT)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(options)
    return surface, ctx


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def circle(ctx, cx, cy, r):
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.close_path()


def diagonal(x0, y0, x1, y1, stops):
    """A linear gradient from (x0, y0) to (x1, y1); here mostly from a shape's lit top-left
    corner to its shaded bottom-right one."""
    pattern = cairo.LinearGradient(x0, y0, x1, y1)
    for offset, colour in stops:
        pattern.add_color_stop_rgba(offset, *colour)
    return pattern


def rgba(rgb, a=1.0):
    return (rgb[0], rgb[1], rgb[2], a)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def inner_shadow(ctx, path, dx, dy, steps, alpha):
    """Darkens the inside of a recessed shape along the edges facing the light.

    The shape, shifted away from the light, is cut out of its own area; what is left is the band
    the rim shades. Several shifts of growing size fake a soft penumbra."""
    ctx.save()
    path(ctx)
    ctx.clip()
    for i in range(1, steps + 1):
        t = i / steps
        ctx.save()
        ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        ctx.rectangle(-1000, -1000, 3000, 3000)
        ctx.translate(dx * t, dy * t)
        path(ctx)
        ctx.set_source_rgba(0, 0, 0, alpha / steps)
        ctx.fill()
        ctx.restore()
    ctx.restore()


def drop_shadow_circle(ctx, cx, cy, r, dx, dy, spread, alpha, steps=6):
    """A soft shadow under a raised round part, cast to the lower right."""
    for i in range(steps):
        t = (i + 1) / steps
        circle(ctx, cx + dx * t, cy + dy * t, r + spread * (1 - t))
        ctx.set_source_rgba(0, 0, 0, alpha / steps)
        ctx.fill()


def bevel_stroke(ctx, path, x0, y0, x1, y1, width, top_left, bottom_right):
    """Strokes an edge that shades from one colour at the top-left to another at the bottom-right:
    dark-to-light reads as a recess, light-to-dark as a raised rim."""
    path(ctx)
    ctx.set_source(diagonal(x0, y0, x1, y1, [(0.0, top_left), (1.0, bottom_right)]))
    ctx.set_line_width(width)
    ctx.stroke()


def brushed_streaks(ctx, x, y, w, h, seed, strength):
    """Fine horizontal streaks of random length and brightness: brushed metal."""
    rng = random.Random(seed)
    for row in range(int(h) * 3):
        yy = y + rng.random() * h
        length = w * (0.25 + 0.75 * rng.random())
        start = x + rng.random() * (w - length * 0.5) - length * 0.25
        bright = rng.random() < 0.5
        a = strength * (0.3 + 0.7 * rng.random())
        grad = cairo.LinearGradient(start, 0, start + length, 0)
        tone = 1.0 if bright else 0.0
        grad.add_color_stop_rgba(0.0, tone, tone, tone, 0)
        grad.add_color_stop_rgba(0.5, tone, tone, tone, a)
        grad.add_color_stop_rgba(1.0, tone, tone, tone, 0)
        ctx.set_source(grad)
        ctx.rectangle(start, yy, length, 0.6 + 0.6 * rng.random())
        ctx.fill()


def centre_of(rect):
    left, top, right, bottom = rect
    return (left + right) / 2.0, (top + bottom) / 2.0


def show_centred(ctx, text, cx, baseline, tracking=0.0):
    """Draws text centred on cx; tracking adds space between the letters (for small caps)."""
    if tracking == 0.0:
        ext = ctx.text_extents(text)
        ctx.move_to(cx - ext.x_advance / 2.0, baseline)
        ctx.show_text(text)
        return
    advances = [ctx.text_extents(ch).x_advance for ch in text]
    total = sum(advances) + tracking * (len(text) - 1)
    x = cx - total / 2.0
    for ch, adv in zip(text, advances):
        ctx.move_to(x, baseline)
        ctx.show_text(ch)
        x += adv + tracking


# ----------------------------------------------------------------------------------------------
# The emblem: a V split down the middle into a left and a right arm, with sound waves spreading
# out to both sides, the picture of a widened stereo image. Drawn around (0, 0); the bounding box
# at scale 1 is about 90 x 54 pixels.

EMBLEM_ARCS = [  # radius, stroke width, opacity, half span in degrees
    (27.0, 3.4, 1.00, 30.0),
    (34.5, 2.8, 0.72, 33.0),
    (42.0, 2.2, 0.46, 36.0),
]
EMBLEM_ARC_CENTRE_Y = -2.0


def emblem_v_path(ctx):
    ctx.move_to(-19.5, -19.0)
    ctx.line_to(-10.0, -19.0)
    ctx.line_to(0.0, 1.5)
    ctx.line_to(10.0, -19.0)
    ctx.line_to(19.5, -19.0)
    ctx.line_to(0.0, 20.0)
    ctx.close_path()


def emblem_v_clip_split(ctx, gap):
    """Clips to everything but a thin vertical slot through the V's middle."""
    ctx.rectangle(-100, -100, 100 - gap / 2.0, 200)
    ctx.rectangle(gap / 2.0, -100, 100 - gap / 2.0, 200)
    ctx.clip()


def emblem_arcs_path(ctx, radius, half_span):
    span = math.radians(half_span)
    cy = EMBLEM_ARC_CENTRE_Y
    ctx.new_sub_path()
    ctx.arc(0.0, cy, radius, -span, span)
    ctx.new_sub_path()
    ctx.arc(0.0, cy, radius, math.pi - span, math.pi + span)


def draw_emblem(ctx, cx, cy, scale, v_colours, arc_colours, embossed, depth=1.0):
    """Draws the emblem centred on (cx, cy).

    v_colours and arc_colours are (top-left, bottom-right) pairs for the fill gradients. With
    embossed set, a highlight up-left and a shadow down-right make it stand off the panel."""
    ctx.save()
    ctx.translate(cx, cy)
    ctx.scale(scale, scale)

    def fill_pass(dx, dy, v_src, arc_src_for):
        ctx.save()
        ctx.translate(dx, dy)
        ctx.save()
        emblem_v_clip_split(ctx, 1.8)
        emblem_v_path(ctx)
        ctx.set_source(v_src)
        ctx.fill()
        ctx.restore()
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        for radius, width, alpha, half_span in EMBLEM_ARCS:
            emblem_arcs_path(ctx, radius, half_span)
            ctx.set_line_width(width)
            ctx.set_source(arc_src_for(alpha))
            ctx.stroke()
        ctx.restore()

    if embossed:
        shadow = cairo.SolidPattern(0, 0, 0, 0.85)
        light = cairo.SolidPattern(1, 1, 1, 0.16)
        fill_pass(0.9 * depth / scale, 1.0 * depth / scale, shadow,
                  lambda a: cairo.SolidPattern(0, 0, 0, 0.85 * a))
        fill_pass(-0.6 * depth / scale, -0.6 * depth / scale, light,
                  lambda a: cairo.SolidPattern(1, 1, 1, 0.16 * a))

    v_grad = diagonal(-20, -20, 20, 20, [(0.0, rgba(v_colours[0])), (1.0, rgba(v_colours[1]))])

    def arc_grad(a):
        return diagonal(-42, -26, 42, 26, [(0.0, rgba(arc_colours[0], a)),
                                           (1.0, rgba(arc_colours[1], a))])

    fill_pass(0, 0, v_grad, arc_grad)
    ctx.restore()


# ----------------------------------------------------------------------------------------------
# background.png


def panel_path(ctx):
    rounded_rect(ctx, BORDER, BORDER, WINDOW_W - 2 * BORDER, WINDOW_H - 2 * BORDER, PANEL_RADIUS)


def draw_metal_frame(ctx):
    ctx.rectangle(0, 0, WINDOW_W, WINDOW_H)
    ctx.set_source(diagonal(0, 0, WINDOW_W * 0.4, WINDOW_H, [
        (0.0, (0.86, 0.865, 0.875, 1)),
        (0.55, (0.76, 0.77, 0.78, 1)),
        (1.0, (0.64, 0.65, 0.665, 1)),
    ]))
    ctx.fill()
    brushed_streaks(ctx, 0, 0, WINDOW_W, WINDOW_H, seed=171149, strength=0.10)
    # The outer edge of the plate: lit along the top and the left, shaded along the others.
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(1, 1, 1, 0.55)
    ctx.move_to(0.5, WINDOW_H - 1)
    ctx.line_to(0.5, 0.5)
    ctx.line_to(WINDOW_W - 1, 0.5)
    ctx.stroke()
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.move_to(WINDOW_W - 0.5, 1)
    ctx.line_to(WINDOW_W - 0.5, WINDOW_H - 0.5)
    ctx.line_to(1, WINDOW_H - 0.5)
    ctx.stroke()


def draw_panel(ctx):
    # The panel lies lower than the frame: the frame's inner wall is lit on the lower right
    # and in shadow on the upper left.
    x0, y0 = BORDER, BORDER
    x1, y1 = WINDOW_W - BORDER, WINDOW_H - BORDER
    ctx.save()
    rounded_rect(ctx, x0 - 1.5, y0 - 1.5, x1 - x0 + 3, y1 - y0 + 3, PANEL_RADIUS + 1.5)
    ctx.set_source(diagonal(x0, y0, x1, y1, [(0.0, (0.30, 0.31, 0.32, 1)),
                                             (0.5, (0.50, 0.51, 0.52, 1)),
                                             (1.0, (0.96, 0.965, 0.97, 1))]))
    ctx.fill()
    ctx.restore()

    panel_path(ctx)
    ctx.set_source(diagonal(0, y0, 0, y1, [(0.0, rgba(PANEL_TOP)), (1.0, rgba(PANEL_BOTTOM))]))
    ctx.fill()

    ctx.save()
    panel_path(ctx)
    ctx.clip()
    brushed_streaks(ctx, x0, y0, x1 - x0, y1 - y0, seed=2026, strength=0.025)
    # A faint sheen where the light falls in from the top-left.
    sheen = cairo.RadialGradient(x0 + 10, y0 + 5, 0, x0 + 10, y0 + 5, 120)
    sheen.add_color_stop_rgba(0.0, 1, 1, 1, 0.07)
    sheen.add_color_stop_rgba(1.0, 1, 1, 1, 0.0)
    ctx.set_source(sheen)
    ctx.paint()
    ctx.restore()
    inner_shadow(ctx, panel_path, 2.2, 2.2, 5, 0.75)


def draw_round_well(ctx, cx, cy, r):
    """A round recess in the panel for a knob or the button to sit in."""

    def path(c):
        circle(c, cx, cy, r)

    path(ctx)
    ctx.set_source(diagonal(cx - r, cy - r, cx + r, cy + r, [(0.0, (0.03, 0.03, 0.035, 1)),
                                                             (1.0, (0.085, 0.09, 0.10, 1))]))
    ctx.fill()
    inner_shadow(ctx, path, 1.7, 1.7, 4, 0.8)
    # Its rim: in shadow at the top-left, catching the light at the bottom-right.
    circle(ctx, cx, cy, r + 0.5)
    ctx.set_line_width(1.0)
    ctx.set_source(diagonal(cx - r, cy - r, cx + r, cy + r, [(0.0, (0, 0, 0, 0.6)),
                                                             (0.55, (1, 1, 1, 0.02)),
                                                             (1.0, (1, 1, 1, 0.22))]))
    ctx.stroke()


def draw_knob_well(ctx, rect):
    cx, cy = centre_of(rect)
    draw_round_well(ctx, cx, cy, 17.5)


def draw_button_well(ctx):
    draw_round_well(ctx, BUTTON[0] + BUTTON_CAP_CENTRE[0], BUTTON[1] + BUTTON_CAP_CENTRE[1],
                    BUTTON_BEZEL_RADIUS + 2.5)


def draw_caption_slot(ctx, rect):
    """A recessed slot one pixel larger than the caption box, so the black box looks set in."""
    left, top, right, bottom = rect

    def path(c):
        rounded_rect(c, left - 1.5, top - 1.5, right - left + 3, bottom - top + 3, 2.5)

    path(ctx)
    ctx.set_source_rgb(0, 0, 0)
    ctx.fill()
    bevel_stroke(ctx, path, left, top, right, bottom, 1.0, (0, 0, 0, 0.9), (1, 1, 1, 0.2))


def draw_background_emblem(ctx):
    left, top, right, _ = CREDITS_AREA
    cx = (left + right) / 2.0
    cy = 101.0
    draw_emblem(ctx, cx, cy, 1.0, (EMBLEM_LIGHT, EMBLEM_DARK), (EMBLEM_LIGHT, EMBLEM_DARK),
                embossed=True)
    # The name under the mark, standing off the panel like the mark itself.
    ctx.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(8.0)
    baseline = 137.0
    ctx.set_source_rgba(0, 0, 0, 0.9)
    show_centred(ctx, "VASTREL", cx + 0.7, baseline + 0.8, tracking=2.6)
    ctx.set_source_rgba(*rgba(mix(EMBLEM_LIGHT, EMBLEM_DARK, 0.35)))
    show_centred(ctx, "VASTREL", cx, baseline, tracking=2.6)


def opaque_bounds(surface):
    """The smallest rectangle (left, top, right, bottom; right and bottom exclusive) holding
    every pixel that is not fully transparent, or None for an empty surface."""
    surface.flush()
    data = surface.get_data()
    stride = surface.get_stride()
    alpha = 3 if sys.byteorder == "little" else 0  # ARGB32 is a native-endian 32-bit word
    xs, ys = [], []
    for y in range(surface.get_height()):
        row = y * stride
        for x in range(surface.get_width()):
            if data[row + 4 * x + alpha]:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_emblem_placement():
    """The emblem is what the credits click area shows, and it must not run under the controls."""
    surface, ctx = new_surface(WINDOW_W, WINDOW_H)
    draw_background_emblem(ctx)
    bounds = opaque_bounds(surface)
    if bounds is None:
        raise SystemExit("the emblem draws nothing")
    left, top, right, bottom = CREDITS_AREA
    inside = (bounds[0] >= left and bounds[1] >= top and bounds[2] <= right
              and bounds[3] <= bottom)
    if not inside:
        raise SystemExit(f"emblem {bounds} leaves the credits area {CREDITS_AREA}")
    for rect in (DRY_WET_KNOB, SIZE_KNOB, BUTTON, DRY_WET_CAPTION, SIZE_CAPTION):
        if overlaps(bounds, rect):
            raise SystemExit(f"emblem {bounds} runs under the control at {rect}")


def make_background():
    check_emblem_placement()
    surface, ctx = new_surface(WINDOW_W, WINDOW_H)
    draw_metal_frame(ctx)
    draw_panel(ctx)
    draw_caption_slot(ctx, DRY_WET_CAPTION)
    draw_caption_slot(ctx, SIZE_CAPTION)
    draw_knob_well(ctx, DRY_WET_KNOB)
    draw_knob_well(ctx, SIZE_KNOB)
    draw_button_well(ctx)
    draw_background_emblem(ctx)
    return surface


# ----------------------------------------------------------------------------------------------
# knob.png: the film strip. Each frame is drawn on its own 32 x 32 surface and then copied into
# its cell, so nothing can spill into the neighbouring frame.

KNOB_BODY_RADIUS = 9.6
KNOB_ARC_RADIUS = 12.0
KNOB_DOT_RADIUS = 14.6
KNOB_DOTS = 11


def knob_angle(fraction):
    """Pointer direction in cairo's angle convention (0 = three o'clock, clockwise)."""
    start = math.radians(90.0 + (360.0 - KNOB_SWEEP) / 2.0)  # seven o'clock
    return start + math.radians(KNOB_SWEEP) * fraction


def draw_knob_frame(fraction):
    surface, ctx = new_surface(KNOB_SIZE, KNOB_SIZE)
    c = KNOB_SIZE / 2.0
    start = knob_angle(0.0)
    end = knob_angle(1.0)
    angle = knob_angle(fraction)

    # Scale dots; the ones the pointer has passed light up faintly.
    for i in range(KNOB_DOTS):
        t = i / (KNOB_DOTS - 1)
        a = knob_angle(t)
        x = c + KNOB_DOT_RADIUS * math.cos(a)
        y = c + KNOB_DOT_RADIUS * math.sin(a)
        circle(ctx, x, y, 0.85 if i % 5 else 1.05)
        passed = t <= fraction + 1e-9 and fraction > 0.0
        colour = (0.62, 0.78, 1.0, 1.0) if passed else (0.50, 0.515, 0.54, 1.0)
        ctx.set_source_rgba(*colour)
        ctx.fill()

    # The groove the value arc runs in.
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.new_path()
    ctx.arc(c, c, KNOB_ARC_RADIUS, start, end)
    ctx.set_line_width(2.6)
    ctx.set_source_rgba(0.0, 0.0, 0.0, 0.95)
    ctx.stroke()
    ctx.new_path()
    ctx.arc(c, c, KNOB_ARC_RADIUS + 1.3, start, end)
    ctx.set_line_width(0.6)
    ctx.set_source_rgba(1, 1, 1, 0.06)
    ctx.stroke()

    # The value arc: a soft glow, the lit band and a bright core.
    if fraction > 0.0:
        for width, colour in ((4.4, rgba(ARC_BLUE, 0.22)), (2.0, rgba(ARC_BLUE, 1.0)),
                              (0.7, (0.72, 0.88, 1.0, 0.85))):
            ctx.new_path()
            ctx.arc(c, c, KNOB_ARC_RADIUS, start, angle)
            ctx.set_line_width(width)
            ctx.set_source_rgba(*colour)
            ctx.stroke()

    # The knob: shadow, knurled skirt lit from the top-left, a flatter top face, a rim.
    drop_shadow_circle(ctx, c, c, KNOB_BODY_RADIUS, 1.0, 1.5, 1.0, 0.9)
    r = KNOB_BODY_RADIUS
    circle(ctx, c, c, r)
    ctx.set_source(diagonal(c - r, c - r, c + r, c + r, [(0.0, (0.40, 0.41, 0.44, 1)),
                                                         (0.5, (0.17, 0.175, 0.19, 1)),
                                                         (1.0, (0.05, 0.05, 0.06, 1))]))
    ctx.fill()
    # Knurls turn with the knob, so the skirt moves along with the pointer.
    ctx.save()
    circle(ctx, c, c, r)
    ctx.clip()
    ctx.set_line_width(0.55)
    for i in range(30):
        a = angle + i * 2.0 * math.pi / 30.0
        ctx.move_to(c + (r - 1.9) * math.cos(a), c + (r - 1.9) * math.sin(a))
        ctx.line_to(c + (r + 1.0) * math.cos(a), c + (r + 1.0) * math.sin(a))
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.stroke()
    ctx.restore()
    face = r - 2.1
    circle(ctx, c, c, face)
    ctx.set_source(diagonal(c - face, c - face, c + face, c + face,
                            [(0.0, (0.16, 0.165, 0.18, 1)), (1.0, (0.25, 0.255, 0.27, 1))]))
    ctx.fill()
    dome = cairo.RadialGradient(c - 2.5, c - 3.0, 0.0, c - 2.5, c - 3.0, face * 1.3)
    dome.add_color_stop_rgba(0.0, 1, 1, 1, 0.16)
    dome.add_color_stop_rgba(1.0, 1, 1, 1, 0.0)
    circle(ctx, c, c, face)
    ctx.set_source(dome)
    ctx.fill()
    bevel_stroke(ctx, lambda cc: circle(cc, c, c, face + 0.25), c - face, c - face, c + face,
                 c + face, 0.6, (0, 0, 0, 0.55), (1, 1, 1, 0.20))
    bevel_stroke(ctx, lambda cc: circle(cc, c, c, r - 0.35), c - r, c - r, c + r, c + r, 0.7,
                 (1, 1, 1, 0.40), (0, 0, 0, 0.5))

    # The pointer, with a hairline shadow so it reads on both the lit and the dark side.
    dx, dy = math.cos(angle), math.sin(angle)
    inner, outer = 2.6, face - 0.6
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(1.8)
    ctx.move_to(c + inner * dx + 0.45, c + inner * dy + 0.6)
    ctx.line_to(c + outer * dx + 0.45, c + outer * dy + 0.6)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.stroke()
    ctx.move_to(c + inner * dx, c + inner * dy)
    ctx.line_to(c + outer * dx, c + outer * dy)
    ctx.set_source_rgba(0.80, 0.81, 0.83, 1.0)
    ctx.stroke()
    return surface


def make_knob():
    strip = cairo.ImageSurface(cairo.FORMAT_ARGB32, KNOB_SIZE, KNOB_SIZE * KNOB_FRAMES)
    ctx = cairo.Context(strip)
    for k in range(KNOB_FRAMES):
        frame = draw_knob_frame(k / (KNOB_FRAMES - 1))
        ctx.save()
        ctx.rectangle(0, k * KNOB_SIZE, KNOB_SIZE, KNOB_SIZE)
        ctx.clip()
        ctx.set_source_surface(frame, 0, k * KNOB_SIZE)
        ctx.set_operator(cairo.OPERATOR_SOURCE)
        ctx.paint()
        ctx.restore()
    return strip


# ----------------------------------------------------------------------------------------------
# button.png: off above, on below; only the light differs.

BUTTON_CAP_CENTRE = (27.5, 34.0)
BUTTON_BEZEL_RADIUS = 19.0
BUTTON_CAP_RADIUS = 14.5


def power_symbol_path(ctx, cx, cy, r):
    gap = math.radians(38)
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, -math.pi / 2 + gap, -math.pi / 2 - gap + 2 * math.pi)
    ctx.move_to(cx, cy - r - 1.2)
    ctx.line_to(cx, cy - 0.6)


def draw_button_state(lit):
    surface, ctx = new_surface(BUTTON_W, BUTTON_H)
    cx, cy = BUTTON_CAP_CENTRE
    rb = BUTTON_BEZEL_RADIUS
    rc = BUTTON_CAP_RADIUS

    # The caption, printed on the panel above the button.
    ctx.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(8.0)
    ctx.set_source_rgba(0, 0, 0, 0.85)
    show_centred(ctx, "ON/OFF", cx + 0.6, 10.6, tracking=0.6)
    ctx.set_source_rgba(0.74, 0.75, 0.77, 1.0)
    show_centred(ctx, "ON/OFF", cx, 10.0, tracking=0.6)

    if lit:
        # Light spilling out of the lens onto the panel around the bezel.
        glow = cairo.RadialGradient(cx, cy, rc, cx, cy, rb + 4.5)
        glow.add_color_stop_rgba(0.0, *rgba(AMBER, 0.75))
        glow.add_color_stop_rgba(0.45, *rgba(AMBER, 0.30))
        glow.add_color_stop_rgba(1.0, *rgba(AMBER, 0.0))
        circle(ctx, cx, cy, rb + 4.5)
        ctx.set_source(glow)
        ctx.fill()

    # Bezel: a raised metal ring.
    drop_shadow_circle(ctx, cx, cy, rb, 1.2, 1.8, 1.2, 0.85)
    circle(ctx, cx, cy, rb)
    ctx.set_source(diagonal(cx - rb, cy - rb, cx + rb, cy + rb,
                            [(0.0, (0.78, 0.79, 0.80, 1)), (0.45, (0.45, 0.46, 0.475, 1)),
                             (1.0, (0.17, 0.175, 0.185, 1))]))
    ctx.fill()
    ring = cairo.RadialGradient(cx, cy, rc, cx, cy, rb)
    ring.add_color_stop_rgba(0.0, 0, 0, 0, 0.35)
    ring.add_color_stop_rgba(0.35, 0, 0, 0, 0.0)
    ring.add_color_stop_rgba(1.0, 0, 0, 0, 0.1)
    circle(ctx, cx, cy, rb)
    ctx.set_source(ring)
    ctx.fill()
    bevel_stroke(ctx, lambda c: circle(c, cx, cy, rb - 0.4), cx - rb, cy - rb, cx + rb, cy + rb,
                 0.8, (1, 1, 1, 0.65), (0, 0, 0, 0.5))
    # The lens sits in the bezel: its seat is in shadow at the top-left, lit at the bottom-right.
    bevel_stroke(ctx, lambda c: circle(c, cx, cy, rc + 0.9), cx - rc, cy - rc, cx + rc, cy + rc,
                 1.8, (0.05, 0.05, 0.055, 1), (0.88, 0.89, 0.90, 1))

    # Lens.
    circle(ctx, cx, cy, rc)
    if lit:
        lens = cairo.RadialGradient(cx - 1.5, cy - 2.0, 0.0, cx, cy, rc)
        lens.add_color_stop_rgba(0.0, 1.0, 0.93, 0.70, 1)
        lens.add_color_stop_rgba(0.35, *rgba(mix(AMBER, (1.0, 0.85, 0.45), 0.5)))
        lens.add_color_stop_rgba(0.8, *rgba(AMBER))
        lens.add_color_stop_rgba(1.0, 0.72, 0.34, 0.02, 1)
    else:
        lens = diagonal(cx - rc, cy - rc, cx + rc, cy + rc,
                        [(0.0, (0.27, 0.275, 0.29, 1)), (1.0, (0.10, 0.10, 0.11, 1))])
    ctx.set_source(lens)
    ctx.fill()
    inner_shadow(ctx, lambda c: circle(c, cx, cy, rc), 1.2, 1.4, 3, 0.55 if lit else 0.7)

    # Power mark in the lens: engraved when off, glowing white-hot when on.
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(1.7)
    if lit:
        power_symbol_path(ctx, cx, cy + 0.5, 6.0)
        ctx.set_source_rgba(1.0, 0.98, 0.90, 0.95)
        ctx.stroke()
    else:
        power_symbol_path(ctx, cx + 0.5, cy + 1.1, 6.0)
        ctx.set_source_rgba(1, 1, 1, 0.10)
        ctx.stroke()
        power_symbol_path(ctx, cx, cy + 0.5, 6.0)
        ctx.set_source_rgba(0.06, 0.06, 0.065, 0.95)
        ctx.stroke()

    # Specular highlight of the dome, upper left.
    specular = cairo.RadialGradient(cx - 5.0, cy - 6.0, 0.0, cx - 5.0, cy - 6.0, 8.0)
    specular.add_color_stop_rgba(0.0, 1, 1, 1, 0.55 if lit else 0.30)
    specular.add_color_stop_rgba(1.0, 1, 1, 1, 0.0)
    circle(ctx, cx, cy, rc)
    ctx.set_source(specular)
    ctx.fill()
    return surface


def make_button():
    picture = cairo.ImageSurface(cairo.FORMAT_ARGB32, BUTTON_W, 2 * BUTTON_H)
    ctx = cairo.Context(picture)
    for index, lit in enumerate((False, True)):
        ctx.save()
        ctx.rectangle(0, index * BUTTON_H, BUTTON_W, BUTTON_H)
        ctx.clip()
        ctx.set_source_surface(draw_button_state(lit), 0, index * BUTTON_H)
        ctx.set_operator(cairo.OPERATOR_SOURCE)
        ctx.paint()
        ctx.restore()
    return picture


# ----------------------------------------------------------------------------------------------
# credits.png

IDENTITY_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "identity", "identity.h")


def read_identity(path):
    """The name, vendor version and copyright of identity/identity.h, where the plug-in gets them."""
    with open(path, encoding="utf-8") as header:
        text = header.read()
    values = dict(re.findall(r'^inline constexpr [a-z ]+ (k\w+)(?:\[\])? = "?([^";]*)"?;$', text, re.MULTILINE))
    missing = [n for n in ("kEffectName", "kVendorVersion", "kCopyright") if n not in values]
    if missing:
        raise SystemExit(f"{path}: no line for {', '.join(missing)}")
    return values


_identity = read_identity(IDENTITY_HEADER)
_vendor_version = int(_identity["kVendorVersion"])
CREDIT_LINES = [  # text, size, bold, baseline
    (_identity["kEffectName"], 17.0, True, 20.0),
    ("stereo widener", 9.5, False, 33.0),
    (f"version {_vendor_version // 1000}.{_vendor_version % 1000:03d}", 9.5, False, 44.5),
    (_identity["kCopyright"].replace("Copyright (C)", "\u00a9"), 9.5, False, 56.0),
]


def make_credits():
    surface, ctx = new_surface(WINDOW_W, WINDOW_H)
    ctx.set_source_rgb(0, 0, 0)
    ctx.paint()
    cx = WINDOW_W / 2.0
    for text, size, bold, baseline in CREDIT_LINES:
        weight = cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL
        ctx.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, weight)
        ctx.set_font_size(size)
        ctx.set_source_rgba(*rgba(CREDITS_RED if bold else mix(CREDITS_RED, (1, 1, 1), 0.08)))
        show_centred(ctx, text, cx, baseline, tracking=0.8 if bold else 0.0)

    # A dim red glow behind the logo, then the mark: a red V among grey waves.
    logo_cy = 105.0
    halo = cairo.RadialGradient(cx, logo_cy, 0.0, cx, logo_cy, 62.0)
    halo.add_color_stop_rgba(0.0, *rgba(CREDITS_RED, 0.16))
    halo.add_color_stop_rgba(1.0, *rgba(CREDITS_RED, 0.0))
    ctx.set_source(halo)
    ctx.paint()
    draw_emblem(ctx, cx, logo_cy, 1.5,
                ((1.0, 0.36, 0.34), (0.62, 0.04, 0.06)),
                ((0.72, 0.73, 0.75), (0.36, 0.37, 0.39)),
                embossed=True, depth=1.4)
    return surface


# ----------------------------------------------------------------------------------------------
# PNG output. cairo's own writer drops the alpha channel of a picture that happens to be opaque,
# and the editor expects RGBA throughout, so the pictures are encoded here.


def rgba_rows(surface):
    """The surface's pixels as straight (not premultiplied) RGBA rows."""
    surface.flush()
    data = surface.get_data()
    stride = surface.get_stride()
    little = sys.byteorder == "little"
    rows = []
    for y in range(surface.get_height()):
        row = bytearray()
        for x in range(surface.get_width()):
            i = y * stride + 4 * x
            if little:
                b, g, r, a = data[i], data[i + 1], data[i + 2], data[i + 3]
            else:
                a, r, g, b = data[i], data[i + 1], data[i + 2], data[i + 3]
            if a == 0:
                row += b"\0\0\0\0"
            elif a == 255:
                row += bytes((r, g, b, a))
            else:
                row += bytes((min(255, (r * 255 + a // 2) // a), min(255, (g * 255 + a // 2) // a),
                              min(255, (b * 255 + a // 2) // a), a))
        rows.append(bytes(row))
    return rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(row, prev):
    """The row under the PNG filter that leaves the smallest residue (the usual heuristic)."""
    n = len(row)
    left = bytes(4) + row[:-4]
    upleft = bytes(4) + prev[:-4]
    candidates = [
        (0, row),
        (1, bytes((row[i] - left[i]) & 255 for i in range(n))),
        (2, bytes((row[i] - prev[i]) & 255 for i in range(n))),
        (4, bytes((row[i] - paeth(left[i], prev[i], upleft[i])) & 255 for i in range(n))),
    ]

    def residue(data):
        return sum(v if v < 128 else 256 - v for v in data)

    kind, data = min(candidates, key=lambda c: residue(c[1]))
    return bytes((kind,)) + data


def write_rgba_png(surface, path):
    w, h = surface.get_width(), surface.get_height()
    rows = rgba_rows(surface)
    prev = bytes(4 * w)
    raw = bytearray()
    for row in rows:
        raw += filtered(row, prev)
        prev = row

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)  # 8 bits, RGBA, no interlace
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


# ----------------------------------------------------------------------------------------------


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    pictures = {
        "background.png": make_background,
        "button.png": make_button,
        "knob.png": make_knob,
        "credits.png": make_credits,
    }
    for name, make in pictures.items():
        path = os.path.join(out_dir, name)
        write_rgba_png(make(), path)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
