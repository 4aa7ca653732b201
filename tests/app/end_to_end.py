#!/usr/bin/env python3
"""Drives the real Kelo program as a person would, on a virtual X display.

    end_to_end.py KELO              the end-to-end test (exit 0 pass, 1 fail, 77 skip)
    end_to_end.py KELO --screenshot PNG
                                    also saves a picture of the running window
    end_to_end.py KELO --no-display checks that Kelo explains a missing display

The test starts Xvfb on a free display, runs a copy of KELO beside the repository's example
config.json (not the one beside KELO, which is the user's to edit), finds its window by its
caption, sees the running lines' strokes green, clicks one line's frame and sees that stroke
turn red, presses Alt+S (all off) and sees every stroke red, presses Escape and sees the
program end with exit code 0. Then it runs a copy of KELO named "demo" in a directory without
config.json: a message box titled "demo" comes first, Enter answers it, and the window opens
with the caption and size of its template. Last, a layout whose name is empty gives a window
whose title is empty too, not the program's name.

Standard library only; the X tools are xdotool, xwd and xprop. Every wait is bounded.
"""
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
EXAMPLE_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "config.json")
GREEN = (0, 255, 0)
RED = (255, 0, 0)
SCALE = 0.01
CAPTION_WAIT = 20.0
COLOUR_WAIT = 10.0
EXIT_WAIT = 10.0


class Failure(Exception):
    pass


def log(message):
    print(message, flush=True)


# --- config.json ---------------------------------------------------------------------------

def strip_comments(text):
    """Drops // and /* */ comments outside strings (jsoncpp accepts them, json does not)."""
    out, i, in_string = [], 0, False
    while i < len(text):
        c = text[i]
        if in_string:
            out.append(c)
            if c == "\\" and i + 1 < len(text):
                out.append(text[i + 1])
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
            out.append(c)
        elif text.startswith("//", i):
            while i < len(text) and text[i] != "\n":
                i += 1
            continue
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = len(text) if end < 0 else end + 2
            continue
        else:
            out.append(c)
        i += 1
    return "".join(out)


def trunc(value):
    return int(value)  # toward zero, like the renderer


class Line:
    def __init__(self, entry, origin):
        def point(key):
            p = entry.get(key, {})
            return p.get("x", 0.0), p.get("y", 0.0)
        px, py = point("position")
        sx, sy = point("start")
        ex, ey = point("end")
        wx, wy = point("size")
        self.name = entry.get("name", "")
        self.running = bool(entry.get("static", False))
        ox, oy = origin
        # stroke ends and frame rectangle in client-area pixels
        self.start = (ox + trunc((sx + px) / SCALE), oy + trunc((sy + py) / SCALE))
        self.end = (ox + trunc((ex + px) / SCALE), oy + trunc((ey + py) / SCALE))
        self.frame = (ox + trunc(px / SCALE), oy + trunc(py / SCALE),
                      ox + trunc((px + wx) / SCALE), oy + trunc((py + wy) / SCALE))

    def stroke_points(self, count=40):
        (x0, y0), (x1, y1) = self.start, self.end
        return [(round(x0 + (x1 - x0) * k / count), round(y0 + (y1 - y0) * k / count))
                for k in range(1, count)]


def read_config(path):
    with open(path, encoding="utf-8") as f:
        doc = json.loads(strip_comments(f.read()))
    window = doc.get("window", {})
    origin = (window.get("position", {}).get("x", 0), window.get("position", {}).get("y", 0))
    lines = [Line(e, origin) for e in doc.get("ssx", [])]
    area, margin = window.get("area", {}), window.get("margin", {})
    outer = (trunc(area.get("x", 0.0) / SCALE + margin.get("x", 0)),
             trunc(area.get("y", 0.0) / SCALE + margin.get("y", 0)))
    return window.get("name", ""), lines, outer


# --- X tools -------------------------------------------------------------------------------

def run(args, env, timeout=10):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, check=False)


def start_xvfb():
    """Starts Xvfb on a display number it picks itself; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    # -noreset: by default Xvfb resets when its last client leaves, and a program started
    # during that reset cannot connect; the scenarios start kelo one after another.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        xvfb.kill()
        _, err = xvfb.communicate(timeout=5)
        raise Failure("Xvfb did not start: " + err.decode(errors="replace")[-500:])
    return xvfb, ":" + number.decode().strip()


def find_window(caption, env, kelo, gone=None):
    deadline = time.monotonic() + CAPTION_WAIT
    pattern = "^" + re.escape(caption) + "$"
    while time.monotonic() < deadline:
        if kelo.poll() is not None:
            raise Failure("kelo ended before its window appeared, exit code %d" % kelo.returncode)
        found = run(["xdotool", "search", "--onlyvisible", "--name", pattern], env)
        ids = [i.decode() for i in found.stdout.split() if i.decode() != gone]
        if ids:
            return ids[0]
        time.sleep(0.2)
    raise Failure("no window captioned %r within %.0f s" % (caption, CAPTION_WAIT))


def find_window_of(kelo, env):
    """The visible window of the process kelo, whatever its caption."""
    deadline = time.monotonic() + CAPTION_WAIT
    while time.monotonic() < deadline:
        if kelo.poll() is not None:
            raise Failure("kelo ended before its window appeared, exit code %d" % kelo.returncode)
        found = run(["xdotool", "search", "--onlyvisible", "--pid", str(kelo.pid)], env)
        ids = found.stdout.split()
        if ids:
            return ids[0].decode()
        time.sleep(0.2)
    raise Failure("no window of kelo within %.0f s" % CAPTION_WAIT)


def window_names(window, env):
    """The window's title properties as xprop prints their values: '' for an empty one."""
    out = run(["xprop", "-id", window, "-notype", "_NET_WM_NAME", "WM_NAME"], env).stdout.decode()
    names = {}
    for line in out.splitlines():
        key, _, value = line.partition("=")
        value = value.strip()
        names[key.strip()] = "" if value in ("", '""') else value
    return names


def window_geometry(window, env):
    out = run(["xdotool", "getwindowgeometry", "--shell", window], env).stdout.decode()
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Screenshot:
    """The root window read with xwd, as 8-bit RGB per pixel."""

    def __init__(self, env):
        data = run(["xwd", "-root", "-silent"], env, timeout=20).stdout
        fields = struct.unpack(">25I", data[:100])
        header_size, _, pixmap_format = fields[0], fields[1], fields[2]
        self.width, self.height = fields[4], fields[5]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        masks = fields[14:17]
        ncolors = fields[19]
        if pixmap_format != 2 or bits_per_pixel not in (24, 32):
            raise Failure("unexpected xwd image: format %d, %d bits" % (pixmap_format, bits_per_pixel))
        self.data = data[header_size + 12 * ncolors:]
        self.bpp = bits_per_pixel // 8
        self.stride = bytes_per_line
        self.endian = "little" if byte_order == 0 else "big"
        self.shifts = [(m, (m & -m).bit_length() - 1) for m in masks]

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        offset = y * self.stride + x * self.bpp
        value = int.from_bytes(self.data[offset:offset + self.bpp], self.endian)
        return tuple((value & m) >> s for m, s in self.shifts)

    def save_png(self, path, box):
        left, top, width, height = box
        rows = []
        for y in range(top, top + height):
            row = bytearray(b"\x00")
            for x in range(left, left + width):
                row += bytes(self.pixel(x, y) or (0, 0, 0))
            rows.append(bytes(row))

        def chunk(kind, payload):
            body = kind + payload
            return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)


def stroke_colours(shot, origin, line):
    """How many sampled points of the line's stroke are green and red."""
    wx, wy = origin
    colours = [shot.pixel(wx + x, wy + y) for x, y in line.stroke_points()]
    return colours.count(GREEN), colours.count(RED), len(colours)


def wait_for_strokes(env, origin, lines, expected, what):
    """Waits until every line's stroke shows its expected colour on most sampled points."""
    deadline = time.monotonic() + COLOUR_WAIT
    while True:
        shot = Screenshot(env)
        report, good = [], True
        for line, colour in zip(lines, expected):
            green, red, total = stroke_colours(shot, origin, line)
            hits = green if colour == GREEN else red
            report.append("%s: %d green, %d red of %d" % (line.name, green, red, total))
            # Baskets and the line's name cover parts of a stroke; most of it shows.
            good = good and hits >= total // 2
        if good:
            log("ok: %s (%s)" % (what, "; ".join(report)))
            return shot
        if time.monotonic() > deadline:
            raise Failure("%s not seen within %.0f s: %s" % (what, COLOUR_WAIT, "; ".join(report)))
        time.sleep(0.2)


def click_point(target, lines):
    """A point inside target's frame rectangle that no other line's frame holds."""
    left, top, right, bottom = target.frame
    for fy in (0.25, 0.5, 0.75, 0.1, 0.9):
        for fx in (0.25, 0.5, 0.75, 0.1, 0.9):
            x, y = round(left + (right - left) * fx), round(top + (bottom - top) * fy)
            if not any(o is not target and o.frame[0] <= x <= o.frame[2] and o.frame[1] <= y <= o.frame[3]
                       for o in lines):
                return x, y
    raise Failure("every point of %s's frame lies in another frame" % target.name)


# --- The scenarios -------------------------------------------------------------------------

def x_env(display):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["DISPLAY"] = display
    return env


TEMPLATE_CAPTION = "输送线料筐运转模拟示例"
# 467 x 227 dialog units of the dialog font, DejaVu Sans at 9 points here: 7 x 14 pixels per
# 4 x 8 units.
TEMPLATE_SIZE = (817, 397)


def finish_with_escape(kelo, env):
    run(["xdotool", "key", "--clearmodifiers", "Escape"], env)
    try:
        code = kelo.wait(timeout=EXIT_WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("kelo still runs %.0f s after Escape" % EXIT_WAIT)
    if code != 0:
        raise Failure("kelo ended with exit code %d after Escape" % code)
    log("ok: Escape closed the window and kelo ended with exit code 0")


def example_configuration(kelo_path, env, screenshot_path, kelo):
    config = os.path.join(os.path.dirname(os.path.abspath(kelo_path)), "config.json")
    caption, lines, outer = read_config(config)
    if len(lines) < 2 or not all(line.running for line in lines):
        raise Failure("the example configuration should have at least two running lines")

    window = find_window(caption, env, kelo)
    left, top, width, height = window_geometry(window, env)
    log("ok: window %s captioned %r at %d,%d, %d x %d" % (window, caption, left, top, width, height))
    origin = (left, top)
    # Without a window manager there are no decorations: the window is its outer size.
    if (width, height) != outer:
        raise Failure("window is %d x %d, the configuration asks for %d x %d" % ((width, height) + outer))

    wait_for_strokes(env, origin, lines, [GREEN] * len(lines), "every stroke green")

    if screenshot_path:
        # The picture for the README: the stopwatch running, baskets on their way.
        run(["xdotool", "mousemove", "--sync", str(left + width - 5), str(top + height - 5)], env)
        run(["xdotool", "windowfocus", "--sync", window], env)
        run(["xdotool", "key", "--clearmodifiers", "alt+t"], env)
        time.sleep(3.2)
        Screenshot(env).save_png(screenshot_path, (left, top, width, height))
        log("ok: screenshot saved to %s" % screenshot_path)
        run(["xdotool", "key", "--clearmodifiers", "alt+t"], env)

    target = lines[0]
    x, y = click_point(target, lines)
    run(["xdotool", "mousemove", "--sync", str(left + x), str(top + y)], env)
    run(["xdotool", "click", "1"], env)
    expected = [RED if line is target else GREEN for line in lines]
    wait_for_strokes(env, origin, lines, expected, "the clicked line's stroke red, the others green")

    run(["xdotool", "windowfocus", "--sync", window], env)
    run(["xdotool", "key", "--clearmodifiers", "alt+s"], env)
    wait_for_strokes(env, origin, lines, [RED] * len(lines), "every stroke red after Alt+S")

    finish_with_escape(kelo, env)


def missing_configuration(kelo_path, env, kelo):
    box = find_window("demo", env, kelo)
    log("ok: a message box titled 'demo' (the executable's name) came first")
    run(["xdotool", "windowfocus", "--sync", box], env)
    run(["xdotool", "key", "--clearmodifiers", "Return"], env)
    window = find_window(TEMPLATE_CAPTION, env, kelo, gone=box)
    _, _, width, height = window_geometry(window, env)
    if (width, height) != TEMPLATE_SIZE:
        raise Failure("window without a configuration is %d x %d, not %d x %d" % ((width, height) + TEMPLATE_SIZE))
    log("ok: then the window with its template caption and size, %d x %d" % (width, height))
    run(["xdotool", "windowfocus", "--sync", window], env)
    finish_with_escape(kelo, env)


def empty_caption(env, kelo):
    window = find_window_of(kelo, env)
    names = window_names(window, env)
    if names.get("_NET_WM_NAME") != "" or names.get("WM_NAME") != "":
        raise Failure("a layout without a name should give an empty title, the window has %r" % names)
    log("ok: a layout whose name is empty gives an empty title")
    run(["xdotool", "windowfocus", "--sync", window], env)
    finish_with_escape(kelo, env)


def copy_with_config(kelo_path, directory, name, document=None):
    """A copy of KELO named name in directory, with the example config.json beside it, or
    with document (a JSON value) written as config.json instead."""
    executable = os.path.join(directory, name)
    shutil.copy2(kelo_path, executable)
    config = os.path.join(directory, "config.json")
    if document is None:
        shutil.copyfile(EXAMPLE_CONFIG, config)
    else:
        with open(config, "w", encoding="utf-8") as f:
            json.dump(document, f, ensure_ascii=False)
    return executable


def run_kelo(executable, env, scenario):
    """Runs executable through scenario(kelo), and never leaves it running."""
    # Its output goes to a file: a pipe nobody reads could fill up and stall the program.
    with tempfile.TemporaryFile() as output:
        kelo = subprocess.Popen([executable], env=env, stdout=output, stderr=subprocess.STDOUT)
        try:
            scenario(kelo)
        finally:
            if kelo.poll() is None:
                kelo.kill()
                kelo.wait(timeout=5)
            output.seek(0)
            said = output.read().decode(errors="replace").strip()
            if said:
                log("kelo's output:\n" + said)


def end_to_end(kelo_path, screenshot_path):
    xvfb, display = start_xvfb()
    try:
        env = x_env(display)
        log("Xvfb on %s" % display)
        with tempfile.TemporaryDirectory() as directory:
            example = copy_with_config(kelo_path, directory, "kelo")
            run_kelo(example, env, lambda kelo: example_configuration(example, env, screenshot_path, kelo))
        with tempfile.TemporaryDirectory() as bare:
            demo = os.path.join(bare, "demo")
            shutil.copy2(kelo_path, demo)
            run_kelo(demo, env, lambda kelo: missing_configuration(demo, env, kelo))
        with tempfile.TemporaryDirectory() as directory:
            with open(EXAMPLE_CONFIG, encoding="utf-8") as f:
                document = json.loads(strip_comments(f.read()))
            document["window"]["name"] = ""
            unnamed = copy_with_config(kelo_path, directory, "kelo", document)
            run_kelo(unnamed, env, lambda kelo: empty_caption(env, kelo))
    finally:
        # Xvfb goes in any case, before anything that could fail (even printing).
        xvfb.terminate()
        try:
            xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait(timeout=5)


def no_display(kelo_path):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    done = subprocess.run([kelo_path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=30, check=False)
    err = done.stderr.decode(errors="replace")
    if done.returncode != 1 or "no usable display" not in err:
        raise Failure("expected exit code 1 and an explanation, got %d:\n%s" % (done.returncode, err))
    log("ok: without a display kelo says so and ends with exit code 1")


def main(argv):
    # A test runner that gives up on this script terminates it: the cleanup still runs.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    if len(argv) < 2:
        print(__doc__)
        return 2
    kelo_path = argv[1]
    try:
        if "--no-display" in argv:
            no_display(kelo_path)
            return 0
        if shutil.which("Xvfb") is None:
            print("SKIP: Xvfb is not installed (tools/setup.sh installs it)")
            return SKIP
        for tool in ("xdotool", "xwd", "xprop"):
            if shutil.which(tool) is None:
                raise Failure("%s is missing (tools/setup.sh installs it)" % tool)
        shot = argv[argv.index("--screenshot") + 1] if "--screenshot" in argv else None
        end_to_end(kelo_path, shot)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAIL: %s" % failure, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
