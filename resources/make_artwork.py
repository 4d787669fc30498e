#!/usr/bin/env python3
"""Draws the launcher's artwork: the two window skins, the news frame pieces and the three
pictures of every button, as the 24-bit BMP files the program carries as resources, and the
launcher's program icon (torvane.ico, the emblem of START with the name's initial).

Run it from anywhere (ImageMagick's `convert` does the drawing):  resources/make_artwork.py
The bitmaps and the icon are committed; the build never runs this script.

Layout rules the program depends on:
- pixel (0, 0) of a skin is the key colour, cut out of the window, and no kept pixel has it;
- every button picture is cut from the skin at the button's place before the button is
  drawn on it, so the pictures sit seamlessly on the skin.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = "#FF00FF"

SERIF_BOLD = "DejaVu-Serif-Bold"
SANS_BOLD = "DejaVu-Sans-Bold"
CONDENSED_BOLD = "DejaVu-Sans-Condensed-Bold"

# Main window, 800 x 599: where the launcher puts its controls.
MAIN_W, MAIN_H = 800, 599
NEWS = (12, 42, 774, 439)  # the panel with the news page
STATUS = (128, 512, 429, 13)
GAUGES = [(127, 531, 430, 5), (127, 546, 430, 5)]
BUTTONS = {
    # name: (left, top, width, height)
    "start": (686, 485, 96, 99),
    "fullcheck": (575, 506, 101, 27),
    "cancel": (575, 535, 101, 27),
    "close": (768, 15, 20, 20),
    "settings": (715, 18, 52, 15),
}
FRAMES = {
    "frame_left": (7, 36, 6, 444),
    "frame_top": (13, 36, 779, 7),
    "frame_right": (784, 43, 8, 444),
}

# Settings dialog, 220 x 300.
DIALOG_W, DIALOG_H = 220, 300


def run(*args):
    subprocess.run(["convert", *args], check=True)


class Work:
    def __init__(self, folder):
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name + ".png")


def save_bmp(source, name):
    """24-bit BMP without a colour table or alpha, as the resource compiler and GDI expect."""
    target = os.path.join(HERE, name + ".bmp")
    run(source, "-alpha", "off", "-type", "TrueColor", "-define", "bmp:format=bmp3", "BMP3:" + target)
    return target


def draw(size, background, commands, out):
    run("-size", size, "xc:" + background, *commands, out)


def rim_layers(w, mask, out):
    """Outer dark edge, a steel rim and an inner shadow following the outline of the mask."""
    run(
        "(", mask, "-negate", "-morphology", "Dilate", "Disk:1", "-negate", ")", "(", mask, ")",
        "-compose", "Difference", "-composite", "-fill", "#05070A", "-opaque", "white", "-transparent", "black",
        w.path("edge"))
    run(
        "(", mask, "-morphology", "Erode", "Disk:1", ")", "(", mask, "-morphology", "Erode", "Disk:3", ")",
        "-compose", "Difference", "-composite", "-fill", "#5B7091", "-opaque", "white", "-transparent", "black",
        w.path("rim"))
    run(
        "(", mask, "-morphology", "Erode", "Disk:3", ")", "(", mask, "-morphology", "Erode", "Disk:4", ")",
        "-compose", "Difference", "-composite", "-fill", "#1E2635", "-opaque", "white", "-transparent", "black",
        w.path("rim_dark"))
    run(w.path("edge"), w.path("rim"), "-compose", "Over", "-composite", w.path("rim_dark"), "-composite", out)


def key_outside(image, mask, out):
    """Everything outside the outline becomes exactly the key colour; inside, nothing may."""
    run("-size", "%dx%d" % identify_size(mask), "xc:" + KEY,
        "(", image, "-fill", "#FE01FE", "-opaque", KEY, ")", mask, "-compose", "Over", "-composite", out)


def identify_size(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True).stdout
    w, h = out.split()
    return int(w), int(h)


def texture(w, size, out, dark, light):
    """A vertical gradient with a faint brushed-metal grain."""
    run("-size", size, "gradient:%s-%s" % (light, dark), w.path("grad"))
    run("-size", size, "xc:gray50", "-seed", "7", "+noise", "Gaussian", "-colorspace", "Gray",
        "-motion-blur", "0x14+0", "-level", "30%,70%", w.path("grain"))
    run(w.path("grad"), w.path("grain"), "-compose", "SoftLight", "-define", "compose:args=20", "-composite", out)


def main_skin(w):
    # The outline: a body, a crest on the upper left for the name, a pod at the lower right for
    # START; the joints are rounded by blurring the union and cutting it again.
    run("-size", "%dx%d" % (MAIN_W, MAIN_H), "xc:black", "-fill", "white",
        "-draw", "roundrectangle 3,9 796,575 16,16",
        "-draw", "roundrectangle 16,1 236,44 12,12",
        "-draw", "roundrectangle 664,468 796,597 24,24",
        "-draw", "roundrectangle 560,496 700,575 12,12",
        "-blur", "0x3", "-threshold", "50%", w.path("mask"))

    texture(w, "%dx%d" % (MAIN_W, MAIN_H), w.path("base"), "#0B0F16", "#1D2738")

    cmds = [
        # Title band and the crest holding the name.
        "-fill", "#00000060", "-draw", "rectangle 0,9 800,35",
        "-fill", "#3A4B66", "-draw", "line 10,36 790,36",
        "-fill", "#07090D", "-draw", "line 10,37 790,37",
        "-fill", "#ffffff10", "-draw", "roundrectangle 20,4 232,34 10,10",
        "-stroke", "#4E6284", "-fill", "none", "-draw", "roundrectangle 20,4 232,34 10,10", "-stroke", "none",
        # The news well: dark, sunk, with a dim steel frame that the frame pieces light up.
        "-fill", "#2A3548", "-draw", "rectangle 6,35 793,488",
        "-fill", "#10151E", "-draw", "rectangle 9,39 789,485",
        "-fill", "#05070A", "-draw", "rectangle 11,41 787,482",
        "-fill", "#0A0E14", "-draw", "rectangle 12,42 785,480",
        # The plate for the status line and the gauges.
        "-fill", "#0000007A", "-draw", "roundrectangle 28,500 566,566 7,7",
        "-stroke", "#2E3B52", "-fill", "none", "-draw", "roundrectangle 28,500 566,566 7,7", "-stroke", "none",
        # The status line's strip.
        "-fill", "#05070A90", "-draw", "rectangle 125,510 559,526",
        "-fill", "#2E3B52", "-draw", "line 125,527 559,527",
        # A crimson thread under the name, the colour of the total gauge.
        "-fill", "#8E4149", "-draw", "line 40,38 212,38",
        "-fill", "#8E414960", "-draw", "line 40,39 212,39",
        # Grooves the gauges sit in.
        "-fill", "#05070A", "-draw", "rectangle 125,529 558,537",
        "-fill", "#05070A", "-draw", "rectangle 125,544 558,552",
        "-fill", "#2E3B52", "-draw", "line 125,538 558,538", "-draw", "line 125,553 558,553",
        # Sockets of Full Check and Cancel.
        "-fill", "#05070AA0", "-draw", "roundrectangle 572,503 679,565 5,5",
        "-stroke", "#2E3B52", "-fill", "none", "-draw", "roundrectangle 572,503 679,565 5,5", "-stroke", "none",
        # The ring behind START.
        "-fill", "#05070A", "-draw", "circle 734,534 734,482",
        "-stroke", "#3A4B66", "-strokewidth", "2", "-fill", "none", "-draw", "circle 734,534 734,484",
        "-stroke", "none", "-strokewidth", "1",
        # Small rivets on the corners of the news well.
        "-fill", "#4E6284", "-draw", "circle 20,494 20,496", "-draw", "circle 580,494 580,496",
        "-draw", "circle 20,566 20,568",
    ]
    run(w.path("base"), *cmds, w.path("body"))

    # The name, in the crest, with a soft glow beneath.
    run(w.path("body"),
        "(", "-size", "%dx%d" % (MAIN_W, MAIN_H), "xc:none", "-font", SERIF_BOLD, "-pointsize", "22",
        "-fill", "#4C7BC0", "-annotate", "+46+28", "Torvane", "-blur", "0x4", ")",
        "-compose", "Screen", "-composite",
        "-font", SERIF_BOLD, "-pointsize", "22", "-fill", "#000000", "-annotate", "+47+29", "Torvane",
        "(", "-size", "%dx%d" % (MAIN_W, MAIN_H), "gradient:#F2F6FF-#8EA6C8", ")",
        "(", "-size", "%dx%d" % (MAIN_W, MAIN_H), "xc:black", "-font", SERIF_BOLD, "-pointsize", "22",
        "-fill", "white", "-annotate", "+46+28", "Torvane", ")",
        "-compose", "Over", "-composite",
        "-font", SANS_BOLD, "-pointsize", "8", "-fill", "#5E7F8F", "-annotate", "+150+27", "LAUNCHER",
        w.path("named"))

    rim_layers(w, w.path("mask"), w.path("rims"))
    run(w.path("named"), w.path("rims"), "-compose", "Over", "-composite", w.path("skin_full"))
    key_outside(w.path("skin_full"), w.path("mask"), w.path("skin"))
    return save_bmp(w.path("skin"), "main_skin")


def crop(source, box, out):
    x, y, bw, bh = box
    run(source, "-crop", "%dx%d+%d+%d" % (bw, bh, x, y), "+repage", out)


def start_button(w, background):
    """A round emblem; hovering lights it, pressing sinks it."""
    looks = {
        "normal": ("#2E4C7E", "#101C33", "#6F90C4", "#DCE6F5", 0, None),
        "hover": ("#4470B4", "#1A2F58", "#A9C8F5", "#FFFFFF", 0, "#6FA3F0"),
        "down": ("#1B3057", "#0B1426", "#51709F", "#B9C8DE", 1, None),
    }
    for state, (centre, edge, ring, text, shift, glow) in looks.items():
        cmds = []
        if glow:
            cmds += ["(", "-size", "96x99", "xc:none", "-fill", glow, "-draw", "circle 48,49 48,4", "-blur", "0x4", ")",
                     "-compose", "Screen", "-composite"]
        run(background, *cmds,
            "(", "-size", "96x99", "radial-gradient:%s-%s" % (centre, edge), ")",
            "(", "-size", "96x99", "xc:black", "-fill", "white", "-draw", "circle 48,49 48,9", ")",
            "-compose", "Over", "-composite",
            "-stroke", ring, "-strokewidth", "2", "-fill", "none", "-draw", "circle 48,49 48,9",
            "-stroke", "#05070A", "-strokewidth", "1", "-draw", "circle 48,49 48,7",
            "-stroke", "none",
            "-fill", "#FFFFFF18", "-draw", "ellipse 48,%d 30,14 180,360" % (32 + shift),
            "-font", CONDENSED_BOLD, "-pointsize", "19", "-gravity", "center",
            "-fill", "#000000A0", "-annotate", "+%d+%d" % (1 + shift, 2 + shift), "START",
            "-fill", text, "-annotate", "+%d+%d" % (shift, 1 + shift), "START",
            w.path("start_" + state))
        save_bmp(w.path("start_" + state), "start_" + state)


def plate_button(w, name, caption, background):
    looks = {
        "normal": ("#34445E", "#1A2231", "#506381", "#C3D0E2", 0),
        "hover": ("#46618A", "#223150", "#86A9DC", "#FFFFFF", 0),
        "down": ("#1A2233", "#273450", "#3E4F6B", "#A6B6CC", 1),
    }
    for state, (top, bottom, border, text, shift) in looks.items():
        run(background,
            "(", "-size", "99x25", "gradient:%s-%s" % (top, bottom), ")",
            "(", "-size", "99x25", "xc:black", "-fill", "white", "-draw", "roundrectangle 0,0 98,24 4,4", ")",
            "-geometry", "+1+1", "-compose", "Over", "-composite", "-geometry", "+0+0",
            "-stroke", border, "-fill", "none", "-draw", "roundrectangle 1,1 99,25 4,4",
            "-stroke", "#FFFFFF22", "-draw", "line 5,2 95,2", "-stroke", "none",
            "-font", CONDENSED_BOLD, "-pointsize", "12", "-gravity", "center",
            "-fill", "#000000B0", "-annotate", "+%d+%d" % (1 + shift, 1 + shift), caption,
            "-fill", text, "-annotate", "+%d+%d" % (shift, shift), caption,
            w.path(name + "_" + state))
        save_bmp(w.path(name + "_" + state), name + "_" + state)


def close_button(w, background):
    looks = {
        "normal": ("#232D3E", "#4E6284", "#A9B8CC", 0),
        "hover": ("#8E4149", "#C2707A", "#FFFFFF", 0),
        "down": ("#5E252C", "#8E4149", "#D8C0C4", 1),
    }
    for state, (fill, border, cross, shift) in looks.items():
        s = shift
        run(background,
            "-fill", fill, "-stroke", border, "-draw", "roundrectangle 1,1 18,18 4,4", "-stroke", "none",
            "-stroke", cross, "-strokewidth", "2",
            "-draw", "line %d,%d %d,%d" % (6 + s, 6 + s, 13 + s, 13 + s),
            "-draw", "line %d,%d %d,%d" % (13 + s, 6 + s, 6 + s, 13 + s),
            w.path("close_" + state))
        save_bmp(w.path("close_" + state), "close_" + state)


def settings_button(w, background):
    looks = {"normal": ("#8FA3BD", None, 0), "hover": ("#E6EEF9", "#6FA3F0", 0), "down": ("#6F86A6", None, 1)}
    for state, (text, glow, shift) in looks.items():
        cmds = []
        if glow:
            cmds += ["(", "-size", "52x15", "xc:none", "-font", SANS_BOLD, "-pointsize", "9", "-gravity", "center",
                     "-fill", glow, "-annotate", "+0+0", "Settings", "-blur", "0x2", ")",
                     "-compose", "Screen", "-composite"]
        run(background, *cmds,
            "-font", SANS_BOLD, "-pointsize", "9", "-gravity", "center",
            "-fill", "#000000C0", "-annotate", "+%d+%d" % (1 + shift, 1 + shift), "Settings",
            "-fill", text, "-annotate", "+%d+%d" % (shift, shift), "Settings",
            w.path("settings_" + state))
        save_bmp(w.path("settings_" + state), "settings_" + state)


def buttons(w, skin):
    pieces = {}
    for name, box in BUTTONS.items():
        pieces[name] = w.path("under_" + name)
        crop(skin, box, pieces[name])
    start_button(w, pieces["start"])
    plate_button(w, "fullcheck", "Full Check", pieces["fullcheck"])
    plate_button(w, "cancel", "Cancel", pieces["cancel"])
    close_button(w, pieces["close"])
    settings_button(w, pieces["settings"])


def frames(w):
    """Steel strips around the news page: dark outside, a lit blue line on the page's side."""
    # Columns of the left strip from the outside in; the right strip mirrors it.
    left = ["#05070A", "#3E4F6B", "#6F88AE", "#4E6284", "#2A3548", "#7FB0F0"]
    right = list(reversed(left)) + ["#05070A"]
    rows = ["#05070A", "#3E4F6B", "#6F88AE", "#4E6284", "#2A3548", "#7FB0F0", "#0A0E14"]
    for name, colours, vertical in (("frame_left", left, True), ("frame_right", right, True),
                                    ("frame_top", rows, False)):
        _, _, fw, fh = FRAMES[name]
        cmds = []
        for i, c in enumerate(colours):
            if vertical:
                cmds += ["-fill", c, "-draw", "line %d,0 %d,%d" % (i, i, fh - 1)]
            else:
                cmds += ["-fill", c, "-draw", "line 0,%d %d,%d" % (i, fw - 1, i)]
        run("-size", "%dx%d" % (fw, fh), "xc:black", *cmds, w.path(name))
        save_bmp(w.path(name), name)


def dialog_skin(w):
    size = "%dx%d" % (DIALOG_W, DIALOG_H)
    run("-size", size, "xc:black", "-fill", "white",
        "-draw", "roundrectangle 3,10 216,296 12,12",
        "-draw", "roundrectangle 56,1 164,32 10,10",
        "-blur", "0x2", "-threshold", "50%", w.path("dmask"))
    texture(w, size, w.path("dbase"), "#0B0F16", "#1D2738")
    cmds = [
        "-fill", "#00000060", "-draw", "rectangle 0,10 220,30",
        "-fill", "#3A4B66", "-draw", "line 10,31 210,31",
        "-fill", "#07090D", "-draw", "line 10,32 210,32",
        # Group of the updater's setting and group of the game's.
        "-fill", "#0000005A", "-draw", "roundrectangle 14,38 206,80 5,5",
        "-stroke", "#2E3B52", "-fill", "none", "-draw", "roundrectangle 14,38 206,80 5,5", "-stroke", "none",
        "-fill", "#0000005A", "-draw", "roundrectangle 14,84 206,246 5,5",
        "-stroke", "#2E3B52", "-fill", "none", "-draw", "roundrectangle 14,84 206,246 5,5", "-stroke", "none",
        "-fill", "#3A4B66", "-draw", "line 24,56 196,56", "-draw", "line 24,102 196,102",
        # Plates for Apply and Cancel.
        "-fill", "#2A3850", "-draw", "roundrectangle 48,256 106,280 4,4",
        "-fill", "#2A3850", "-draw", "roundrectangle 114,256 172,280 4,4",
        "-stroke", "#506381", "-fill", "none", "-draw", "roundrectangle 48,256 106,280 4,4",
        "-draw", "roundrectangle 114,256 172,280 4,4", "-stroke", "none",
        "-fill", "#FFFFFF14", "-draw", "line 52,257 102,257", "-draw", "line 118,257 168,257",
    ]
    run(w.path("dbase"), *cmds,
        "-font", SERIF_BOLD, "-pointsize", "13", "-gravity", "north",
        "-fill", "#000000", "-annotate", "+1+10", "Settings",
        "-fill", "#DCE6F5", "-annotate", "+0+9", "Settings",
        w.path("dbody"))
    rim_layers(w, w.path("dmask"), w.path("drims"))
    run(w.path("dbody"), w.path("drims"), "-compose", "Over", "-composite", w.path("dskin_full"))
    key_outside(w.path("dskin_full"), w.path("dmask"), w.path("dskin"))
    return save_bmp(w.path("dskin"), "dialog_skin")


def program_icon(w):
    """The program's icon in the sizes Explorer, the taskbar and the shortcut ask for."""
    run("-size", "256x256", "radial-gradient:#4470B4-#101C33",
        "(", "-size", "256x256", "xc:black", "-fill", "white", "-draw", "circle 128,128 128,3", ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "Over",
        "-stroke", "#05070A", "-strokewidth", "10", "-fill", "none", "-draw", "circle 128,128 128,7",
        "-stroke", "#A9C8F5", "-strokewidth", "8", "-draw", "circle 128,128 128,16",
        "-stroke", "none", "-fill", "#FFFFFF20", "-draw", "ellipse 128,84 80,38 180,360",
        "-font", SERIF_BOLD, "-pointsize", "150", "-gravity", "center",
        "-fill", "#000000A0", "-annotate", "+5+9", "T",
        "-fill", "#F2F6FF", "-annotate", "+0+4", "T",
        w.path("icon"))
    target = os.path.join(HERE, "torvane.ico")
    run(w.path("icon"), "-depth", "8", "-define", "icon:auto-resize=256,48,32,16", target)
    return target


def preview(w):
    """The main skin with every button and frame piece in place, for looking at (not shipped)."""
    cmds = []
    for name, (x, y, _, _) in BUTTONS.items():
        cmds += [os.path.join(HERE, name + "_normal.bmp"), "-geometry", "+%d+%d" % (x, y), "-composite"]
    for name, (x, y, _, _) in FRAMES.items():
        cmds += [os.path.join(HERE, name + ".bmp"), "-geometry", "+%d+%d" % (x, y), "-composite"]
    out = os.path.join(w.folder, "preview.png")
    run(os.path.join(HERE, "main_skin.bmp"), *cmds, out)
    return out


def main():
    with tempfile.TemporaryDirectory() as folder:
        w = Work(folder)
        main_skin(w)
        buttons(w, w.path("skin"))
        frames(w)
        dialog_skin(w)
        program_icon(w)
        out = preview(w)
        if len(sys.argv) > 1:
            run(out, sys.argv[1])


if __name__ == "__main__":
    main()
