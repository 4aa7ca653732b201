#!/usr/bin/env python3
"""The real kelo executable on the command line, with no display at all.

    cli_end_to_end.py KELO

Runs every exit status (0, 1, 2), the form of what goes to standard error, the report on
standard output, the trace, the snapshot and the film (read back with ffprobe and ffmpeg), the
progress line on a terminal and its absence elsewhere, and checks that a failed run leaves no
file behind. DISPLAY is empty and neither WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set: --check and
--run must not need them.
"""

import hashlib
import json
import math
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

KELO = None  # set by main
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(SOURCE_DIR, "app", "config.json")

HELP_POINTER = "Try 'kelo --help' for more information."
DIAGNOSTIC = re.compile(r"^(?P<file>.+?):(?P<line>\d+):(?P<column>\d+): (?P<severity>error|warning): (?P<text>.+)$")
REPORT_KEYS = {"report_version", "kelo_version", "layout", "overrides", "seed", "all_on", "simulated_seconds", "tick_ms",
               "ticks", "wall_seconds", "real_time_factor", "lines", "baskets", "stuck"}
LINE_KEYS = {"name", "running", "entered", "left", "throughput_per_minute", "mean_baskets", "max_baskets",
             "moved_fraction", "held_fraction"}
BASKET_KEYS = {"id", "x", "y", "z", "distance", "moving_seconds", "held_seconds", "paused_seconds",
               "standing_seconds"}
WALL_CLOCK_KEYS = ("wall_seconds", "real_time_factor")


def no_display_environment():
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["DISPLAY"] = ""
    return env


def kelo(*args, cwd=None, pass_fds=()):
    """Runs kelo with args; returns (exit status, stdout, stderr) as text."""
    done = subprocess.run([KELO, *args], env=no_display_environment(), cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, check=False, pass_fds=pass_fds)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def qt_noise(line):
    # What Qt itself may say when the environment lacks something it looks for.
    return line.startswith("QStandardPaths: ")


def own_lines(stderr):
    return [line for line in stderr.splitlines() if not qt_noise(line)]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError("%s is no PNG" % path)
    return struct.unpack(">II", head[16:24])


def without_wall_clock(report):
    return {k: v for k, v in report.items() if k not in WALL_CLOCK_KEYS}


def probe(path):
    """What ffprobe reads of a film: (codec, width, height, frame rate, frames counted, duration)."""
    done = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                           "stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=duration", "-of",
                           "json", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=True)
    info = json.loads(done.stdout)
    stream = info["streams"][0]
    return (stream["codec_name"], stream["width"], stream["height"], stream["r_frame_rate"],
            int(stream["nb_read_frames"]), float(info["format"]["duration"]))


def rgb_pixels(path, frame=None, crop=None):
    """The RGB bytes of an image file, or of one frame of a film, decoded by ffmpeg."""
    filters = []
    if frame is not None:
        filters.append("select=eq(n\\,%d)" % frame)
    if crop is not None:
        filters.append("crop=%d:%d:%d:%d" % crop)
    args = ["ffmpeg", "-v", "error", "-i", path]
    if filters:
        args += ["-vf", ",".join(filters)]
    args += ["-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=True).stdout


def psnr(a, b):
    if len(a) != len(b) or not a:
        raise AssertionError("pictures of %d and %d bytes" % (len(a), len(b)))
    squares = sum((x - y) * (x - y) for x, y in zip(a, b))
    return math.inf if squares == 0 else 10 * math.log10(255 * 255 * len(a) / squares)


def film_frames(ticks, fps, speed):
    """A run of ticks films ceil(ticks / 100 * fps / speed) frames; a run of none, one."""
    return max(1, math.ceil(ticks * fps / (100 * speed) - 1e-9))


def kelo_on_terminal(*args):
    """Runs kelo with standard error on a pseudo-terminal; returns (status, stdout, what the
    terminal received, wall seconds)."""
    controller, terminal = pty.openpty()
    received = []

    def read():
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:
                return
            if not chunk:
                return
            received.append(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    started = time.monotonic()
    try:
        done = subprocess.run([KELO, *args], env=no_display_environment(), stdout=subprocess.PIPE, stderr=terminal,
                              timeout=120, check=False)
    finally:
        wall = time.monotonic() - started
        os.close(terminal)
        reader.join(timeout=10)
        os.close(controller)
    return done.returncode, done.stdout.decode("utf-8"), b"".join(received).decode("utf-8", "replace"), wall


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kelo_cli_e2e_")
        self.layout = self.path("layout.json")
        shutil.copy(EXAMPLE, self.layout)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)
        return self.path(name)

    def example_with(self, old, new):
        with open(EXAMPLE, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        return text.replace(old, new, 1)

    def assert_wrong_command_line(self, args, reason):
        status, out, err = kelo(*args)
        self.assertEqual(status, 2, err)
        self.assertEqual(out, "")
        lines = err.splitlines()
        # One line of reason, one pointer to --help, nothing else.
        self.assertEqual(len(lines), 2, err)
        self.assertTrue(lines[0].startswith("kelo: "), err)
        self.assertIn(reason, lines[0])
        self.assertEqual(lines[1], HELP_POINTER)

    # --- exit status 0 ---------------------------------------------------------------------

    def test_help_and_version(self):
        status, out, err = kelo("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("Usage: kelo "), out)
        for option in ("--check", "--run", "--all-on", "--report", "--trace", "--snapshot", "--video", "--fps",
                       "--speed", "--quiet", "--watch", "--version"):
            self.assertIn(option, out)
        status, out, err = kelo("--version")
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"^kelo \d+\.\d+\.\d+\.\d+\n$")

    def test_check_of_a_good_layout_says_nothing(self):
        self.assertEqual(kelo("--check", self.layout), (0, "", ""))

    def assert_diagnostics(self, stderr, layout, expected):
        """Each line of stderr is FILE:LINE:COL: SEVERITY: TEXT, and points where the file has
        the text expected for it: (severity, what the text names, what stands at that place)."""
        with open(layout, encoding="utf-8") as f:
            file_lines = f.read().splitlines()
        lines = stderr.splitlines()
        self.assertEqual(len(lines), len(expected), stderr)
        for line, (severity, names, at_place) in zip(lines, expected):
            match = DIAGNOSTIC.match(line)
            self.assertIsNotNone(match, line)
            self.assertEqual((match["file"], match["severity"]), (layout, severity))
            self.assertIn(names, match["text"])
            # Lines and columns count from 1, as an editor shows them.
            place = file_lines[int(match["line"]) - 1][int(match["column"]) - 1:]
            self.assertTrue(place.startswith(at_place), "%s points at %r" % (line, place))

    def test_check_with_warnings_succeeds_and_places_each_warning(self):
        text = self.example_with('"speed": 0.5, "order": 1', '"sped": 0.5, "order": 1')
        text = text.replace('"x": 2.5, "y": 1.5', '"x": 12.5, "y": 7.5', 1)  # basket 2 on no line
        layout = self.write("warnings.json", text)
        status, out, err = kelo("--check", layout)
        self.assertEqual((status, out), (0, ""), err)
        self.assert_diagnostics(err, layout, [("warning", "ssx[0].sped", '"sped"'),
                                              ("warning", "lk[1].position", '{ "x": 12.5')])
        # --run says the same and still runs.
        status, _, run_err = kelo("--run", "1", layout)
        self.assertEqual(status, 0, run_err)
        self.assertEqual(own_lines(run_err), err.splitlines())

    def test_run_writes_nothing_but_what_was_asked(self):
        before = sorted(os.listdir(self.dir))
        self.assertEqual(kelo("--run", "2", self.layout, cwd=self.dir), (0, "", ""))
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    # --- the report, the trace, the snapshot -----------------------------------------------

    def test_report_on_standard_output_is_json_with_every_field(self):
        status, out, err = kelo("--run", "10", "--all-on", "--report", "-", self.layout)
        self.assertEqual(status, 0, err)
        report = json.loads(out)
        self.assertEqual(set(report), REPORT_KEYS)
        with open(self.layout, "rb") as f:
            self.assertEqual(report["layout"]["sha256"], hashlib.sha256(f.read()).hexdigest())
        self.assertEqual((report["overrides"], report["all_on"]), ({}, True))
        self.assertEqual(report["ticks"], 1000)
        self.assertEqual(report["tick_ms"], 10)
        self.assertEqual(report["simulated_seconds"], 9.99)  # the first tick measures no time
        self.assertGreater(report["wall_seconds"], 0)
        self.assertTrue(report["real_time_factor"] is None or report["real_time_factor"] > 0)
        self.assertEqual([line["name"] for line in report["lines"]], ["封口", "检量"])
        for line in report["lines"]:
            self.assertEqual(set(line), LINE_KEYS)
            self.assertIs(line["running"], True)
        self.assertEqual([basket["id"] for basket in report["baskets"]], [1, 2])
        for basket in report["baskets"]:
            self.assertEqual(set(basket), BASKET_KEYS)
            for key in BASKET_KEYS - {"id"}:
                self.assertTrue(math.isfinite(basket[key]), key)
            # Every tick counts in exactly one of the four.
            spent = (basket["moving_seconds"] + basket["held_seconds"] + basket["paused_seconds"] +
                     basket["standing_seconds"])
            self.assertAlmostEqual(spent, report["simulated_seconds"], delta=1e-9)
        # Basket 2 waits its 2 s at the pause point of "封口" (it gets there after 3 s).
        self.assertAlmostEqual(report["baskets"][1]["paused_seconds"], 2.0, delta=0.02)

    def test_two_runs_give_the_same_report_but_for_the_wall_clock(self):
        reports = []
        for name in ("a.json", "b.json"):
            status, _, err = kelo("--run", "30", "--all-on", "--report", self.path(name), self.layout)
            self.assertEqual(status, 0, err)
            with open(self.path(name), encoding="utf-8") as f:
                reports.append(json.load(f))
        self.assertEqual(without_wall_clock(reports[0]), without_wall_clock(reports[1]))
        self.assertEqual(set(reports[0]) - set(without_wall_clock(reports[0])), set(WALL_CLOCK_KEYS))

    def test_trace_rows_every_100_ms(self):
        status, out, err = kelo("--run", "1.05", "--trace", "-", self.layout)
        self.assertEqual(status, 0, err)
        rows = out.splitlines()
        self.assertEqual(rows[0], "time_s,id,x,y,z,line")
        # 105 ticks: samples at 0, 0.1, ..., 1.0 s, each with both baskets.
        self.assertEqual(len(rows), 1 + 11 * 2)
        for i, row in enumerate(rows[1:]):
            time_s, basket_id, x, y, z, line = row.split(",")
            self.assertEqual(float(time_s), (i // 2) / 10)
            self.assertEqual(int(basket_id), i % 2 + 1)
            self.assertEqual((float(y), float(z), line), (1.5, 0.0, "0"))
        # Basket 1 rides "封口" at 0.5 units per second from x = 1.5.
        self.assertAlmostEqual(float(rows[-2].split(",")[2]), 1.5 + 0.5, delta=1e-9)

    def test_trace_of_no_tick_is_the_starting_state(self):
        status, out, err = kelo("--run", "0", "--trace", "-", self.layout)
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines(), ["time_s,id,x,y,z,line", "0,1,1.5,1.5,0,0", "0,2,2.5,1.5,0,0"])

    def test_reversed_line_stops_its_basket_on_the_start(self):
        layout = self.write("reversed.json", json.dumps({
            "window": {"name": "reversed", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80},
                       "area": {"x": 8, "y": 3}},
            "ssx": [{"name": "back", "position": {"x": 1, "y": 1, "z": 0}, "size": {"x": 6.6, "y": 0.6, "z": 0},
                     "start": {"x": 0, "y": 0, "z": 0}, "end": {"x": 6, "y": 0, "z": 0}, "speed": -0.5}],
            "lk": [{"position": {"x": 5, "y": 1, "z": 0}, "size": 0.4, "id": 1}]}))
        report = self.path("r.json")
        status, out, err = kelo("--run", "60", "--all-on", "--trace", "-", "--report", report, layout)
        self.assertEqual(status, 0, err)
        rows = [row.split(",") for row in out.splitlines()[1:]]
        self.assertEqual(len(rows), 600)
        for time_s, _, x, y, _, line in rows:
            if float(time_s) <= 8.0:
                self.assertAlmostEqual(float(x), 5 - 0.5 * float(time_s), delta=1e-9, msg=time_s)
            else:
                self.assertEqual((x, y, line), ("1", "1", "0"), time_s)
        with open(report, encoding="utf-8") as f:
            basket = json.load(f)["baskets"][0]
        self.assertAlmostEqual(basket["distance"], 4.0, delta=1e-9)
        self.assertAlmostEqual(basket["moving_seconds"], 8.0, delta=0.011)
        self.assertAlmostEqual(basket["standing_seconds"], 59.99 - 8.0, delta=0.011)

    def test_report_trace_and_snapshot_files(self):
        report, trace, snapshot = self.path("r.json"), self.path("t.csv"), self.path("s.png")
        status, out, err = kelo("--run", "3", "--report", report, "--trace", trace, "--snapshot", snapshot,
                                self.layout)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(own_lines(err), [])
        with open(report, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["ticks"], 300)
        with open(trace, encoding="utf-8") as f:
            self.assertEqual(len(f.read().splitlines()), 1 + 30 * 2)
        self.assertEqual(png_size(snapshot), (1500, 800))  # area 15 x 8 at 100 pixels a unit
        self.assertEqual(sorted(os.listdir(self.dir)), ["layout.json", "r.json", "s.png", "t.csv"])

        # --run 0 draws the starting state: a picture of its own, and no tick in the report.
        status, out, err = kelo("--run", "0", "--report", "-", "--snapshot", self.path("start.png"), self.layout)
        self.assertEqual(status, 0, err)
        self.assertEqual(json.loads(out)["ticks"], 0)
        self.assertEqual(png_size(self.path("start.png")), (1500, 800))
        with open(snapshot, "rb") as a, open(self.path("start.png"), "rb") as b:
            self.assertNotEqual(a.read(), b.read())

    def test_outputs_keep_their_files(self):
        # A private report stays private; a link to a report not yet written stays a link.
        private = self.write("private.json", "old")
        os.chmod(private, 0o600)
        os.mkdir(self.path("reports"))
        os.symlink(os.path.join("reports", "latest.csv"), self.path("latest.csv"))
        status, out, err = kelo("--run", "1", "--report", private, "--trace", self.path("latest.csv"), self.layout)
        self.assertEqual((status, out), (0, ""), err)
        self.assertEqual(os.stat(private).st_mode & 0o7777, 0o600)
        with open(private, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["ticks"], 100)
        self.assertTrue(os.path.islink(self.path("latest.csv")))
        self.assertEqual(os.listdir(self.path("reports")), ["latest.csv"])
        with open(self.path("reports/latest.csv"), encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("time_s,"))

    def test_outputs_into_pipes(self):
        # The shell's "--report >(jq ...)" names the pipe /dev/fd/N: written into as it comes.
        read_end, write_end = os.pipe()
        try:
            status, out, err = kelo("--run", "1", "--report", "/dev/fd/%d" % write_end, self.layout,
                                    pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.assertEqual((status, out), (0, ""), err)
            with os.fdopen(read_end, encoding="utf-8") as received:
                read_end = None
                self.assertEqual(json.load(received)["ticks"], 100)
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)
        # A named pipe stays a pipe.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            status, out, err = kelo("--run", "0.2", "--trace", fifo, self.layout)
            self.assertEqual(status, 0, err)
            self.assertEqual(os.read(reader, 65536).decode().splitlines()[0], "time_s,id,x,y,z,line")
        finally:
            os.close(reader)
        self.assertTrue(os.path.exists(fifo) and not os.path.isfile(fifo))

    # --- films and progress ----------------------------------------------------------------

    def test_film_streams_read_back(self):
        cases = [
            ("run.mp4", ("--run", "2"), "h264", 200, 25, 1.0),
            ("run.webm", ("--run", "10", "--fps", "10", "--speed", "5"), "vp9", 1000, 10, 5.0),
            ("slow.mp4", ("--run", "0.5", "--fps", "30", "--speed", "0.25"), "h264", 50, 30, 0.25),
            ("still.webm", ("--run", "0",), "vp9", 0, 25, 1.0),
        ]
        for name, args, codec, ticks, fps, speed in cases:
            with self.subTest(name):
                status, out, err = kelo(*args, "--video", self.path(name), self.layout)
                self.assertEqual((status, out), (0, ""), err)
                self.assertEqual(own_lines(err), [])
                got_codec, width, height, rate, frames, duration = probe(self.path(name))
                expected_frames = film_frames(ticks, fps, speed)
                self.assertEqual((got_codec, rate, frames), (codec, "%d/1" % fps, expected_frames))
                self.assertAlmostEqual(duration, expected_frames / fps, delta=0.5 / fps)
                # The picture (1500 x 800) under the band with the time, in even sizes.
                self.assertEqual(width, 1500)
                self.assertEqual(height % 2, 0)
                self.assertTrue(810 <= height <= 860, height)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["layout.json", "run.mp4", "run.webm", "slow.mp4", "still.webm"])

    def test_film_frame_matches_the_snapshot_of_its_moment(self):
        # Frame 60 of a 25 fps film shows 2.4 s: the 241st tick, where --run 2.41 ends.
        status, _, err = kelo("--run", "2.41", "--snapshot", self.path("s.png"), self.layout)
        self.assertEqual(status, 0, err)
        snapshot = rgb_pixels(self.path("s.png"))
        for name in ("f.mp4", "f.webm"):
            with self.subTest(name):
                status, _, err = kelo("--run", "2.5", "--video", self.path(name), self.layout)
                self.assertEqual(status, 0, err)
                height = probe(self.path(name))[2]
                # The picture stands under the band, at the bottom of the frame.
                frame = rgb_pixels(self.path(name), frame=60, crop=(1500, 800, 0, height - 800))
                self.assertGreaterEqual(psnr(snapshot, frame), 35.0)
        # Another moment is another picture: the baskets have moved since frame 10.
        other = rgb_pixels(self.path("f.mp4"), frame=10, crop=(1500, 800, 0, height - 800))
        self.assertLess(psnr(snapshot, other), 35.0)

    def test_film_into_a_pipe(self):
        # A pipe cannot go back: the MP4 is written in fragments, which need no index at the end.
        fifo = self.path("piped.mp4")
        os.mkfifo(fifo)
        received = []

        def read():
            with open(fifo, "rb") as f:
                received.append(f.read())

        reader = threading.Thread(target=read)
        reader.start()
        status, out, err = kelo("--run", "2", "--video", fifo, self.layout)
        reader.join(timeout=60)
        self.assertEqual((status, out), (0, ""), err)
        with open(self.path("received.mp4"), "wb") as f:
            f.write(received[0])
        self.assertEqual(probe(self.path("received.mp4"))[4], 50)
        self.assertTrue(os.path.exists(fifo) and not os.path.isfile(fifo))

    def test_film_that_cannot_be_written_fails_the_run(self):
        # A disk that fills up while the film is made: exit status 1, and no other output kept.
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        os.symlink("/dev/full", self.path("full.mp4"))
        status, out, err = kelo("--run", "2", "--report", self.path("r.json"), "--video", self.path("full.mp4"),
                                self.layout)
        self.assertEqual((status, out), (1, ""), err)
        lines = own_lines(err)
        self.assertEqual(len(lines), 1, err)
        self.assertRegex(lines[0], r"^kelo: cannot write .*full\.mp4: No space left on device$")
        self.assertEqual(sorted(os.listdir(self.dir)), ["full.mp4", "layout.json"])

    def test_progress_only_on_a_terminal(self):
        # A run of a few seconds: the worked loop, whose baskets go round for ever.
        loop = os.path.join(SOURCE_DIR, "docs", "examples", "loop.json")
        long_run = ("--run", "40000", "--all-on", "--report", "-", loop)
        status, out, err = kelo(*long_run)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")  # a pipe gets no progress, however long the run
        self.assertEqual(json.loads(out)["ticks"], 4000000)

        status, out, shown, wall = kelo_on_terminal(*long_run)
        self.assertEqual(status, 0, shown)
        self.assertEqual(json.loads(out)["ticks"], 4000000)  # standard output stays the report alone
        if wall < 1.5:
            self.skipTest("the run took %.2f s: too short to be sure of a progress line" % wall)
        self.assertRegex(shown, r"\rkelo: \d+\.\d of 40000\.0 s simulated \(\d+%\), \d+x real time, \d+:\d\d:\d\d left")
        self.assertTrue(shown.endswith("\r\x1b[K"), repr(shown[-40:]))  # the line is wiped at the end

        status, out, shown, wall = kelo_on_terminal("--quiet", *long_run)
        self.assertEqual((status, shown), (0, ""))

    # --- exit status 1 ---------------------------------------------------------------------

    def test_missing_layout(self):
        missing = self.path("missing.json")
        for args in (("--check", missing), ("--run", "1", missing)):
            status, out, err = kelo(*args)
            self.assertEqual((status, out), (1, ""), err)
            self.assertEqual(err, missing + ": error: no such file\n")

    def test_malformed_layout_points_at_the_error(self):
        cases = [
            ("type.json", self.example_with('"y": 150', '"y": "150"'), "window.margin.y", '"150"'),
            ("syntax.json", self.example_with('"showline": 3', '"showline": 3,,'), "", ","),
        ]
        for name, text, names, at_place in cases:
            layout = self.write(name, text)
            for args in (("--check", layout), ("--run", "1", "--report", self.path("r.json"), layout)):
                with self.subTest(args=args):
                    status, out, err = kelo(*args)
                    self.assertEqual((status, out), (1, ""), err)
                    self.assert_diagnostics(err, layout, [("error", names, at_place)])
        self.assertFalse(os.path.exists(self.path("r.json")))

    def test_unwritable_output_leaves_nothing_behind(self):
        self.write("plain", "a file, not a directory")
        self.write("kept.json", "the report of an earlier run\n")
        cases = [
            ("--report", self.path("kept.json"), "--trace", self.path("no-such-dir/t.csv")),
            ("--trace", self.path("t.csv"), "--snapshot", self.path("plain/s.png")),
            ("--report", self.path("r.json"), "--trace", self.path("t.csv"), "--snapshot",
             self.path("no-such-dir/s.png")),
            ("--report", self.path("kept.json"), "--video", self.path("no-such-dir/v.mp4")),
            ("--trace", self.path("t.csv"), "--video", self.path("plain/v.webm")),
        ]
        for outputs in cases:
            with self.subTest(outputs=outputs):
                before = sorted(os.listdir(self.dir))
                status, out, err = kelo("--run", "1", *outputs, self.layout)
                self.assertEqual((status, out), (1, ""), err)
                lines = own_lines(err)
                self.assertEqual(len(lines), 1, err)
                self.assertRegex(lines[0], r"^kelo: cannot write .*(no-such-dir|plain)/")
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                with open(self.path("kept.json"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), "the report of an earlier run\n")

    def test_view_too_large_for_a_snapshot(self):
        layout = self.write("wide.json", self.example_with('"x": 15.0, "y": 8.0', '"x": 400.0, "y": 8.0'))
        status, out, err = kelo("--run", "1", "--report", self.path("r.json"), "--snapshot", self.path("s.png"),
                                layout)
        self.assertEqual((status, out), (1, ""), err)
        lines = own_lines(err)
        # The check's warning, then the reason the snapshot is refused.
        self.assertEqual(len(lines), 2, err)
        self.assertRegex(lines[0], r"^.*wide\.json:\d+:\d+: warning: window\.area: .* 40000 x 800 pixels, too large")
        self.assertEqual(lines[1], "kelo: cannot draw a snapshot of this view: an area of 400 x 8 scene units gives a "
                                   "picture of 40000 x 800 pixels, too large to draw whole (at most 32767 pixels a side)")
        self.assertEqual(sorted(os.listdir(self.dir)), ["layout.json", "wide.json"])
        # Without a snapshot the same layout runs.
        self.assertEqual(kelo("--run", "1", layout)[0], 0)

    def test_view_that_gives_no_picture(self):
        # --check warns, and --snapshot says the picture is empty, not that it is too large.
        cases = [
            ("no area", '{"window": {"name": "t"}, "ssx": [], "lk": []}', "0 x 0", "0 x 0"),
            ("negative area", '{"window": {"area": {"x": -8, "y": -3}}}', "-8 x -3", "-800 x -300"),
            ("area under a pixel", '{"window": {"area": {"x": 1e-320, "y": 1e-320}}}', "1e-320 x 1e-320", "0 x 0"),
        ]
        for what, text, area, pixels in cases:
            with self.subTest(what):
                layout = self.write("empty.json", text)
                status, out, err = kelo("--check", layout)
                self.assertEqual((status, out), (0, ""), err)
                lines = own_lines(err)
                self.assertEqual(len(lines), 1, err)
                match = DIAGNOSTIC.match(lines[0])
                self.assertIsNotNone(match, err)
                self.assertEqual(match.group("severity"), "warning")
                self.assertTrue(match.group("text").startswith("window.area: an area of %s scene units" % area), err)
                status, out, err = kelo("--run", "1", "--snapshot", self.path("s.png"), layout)
                self.assertEqual((status, out), (1, ""), err)
                self.assertEqual(own_lines(err)[-1],
                                 "kelo: cannot draw a snapshot of this view: an area of %s scene units gives a picture "
                                 "of %s pixels, nothing to draw" % (area, pixels))
                self.assertFalse(os.path.exists(self.path("s.png")))

    # --- exit status 2 ---------------------------------------------------------------------

    def test_wrong_command_lines(self):
        other_spelling = os.path.join(self.dir, ".", "layout.json")
        cases = [
            (("--bogus", self.layout), "'--bogus'"),
            (("--run", "-1", self.layout), "SECONDS"),
            (("--run", "nan", self.layout), "SECONDS"),
            (("--run", "abc", self.layout), "SECONDS"),
            (("--run", "inf", self.layout), "SECONDS"),
            (("--run", "1", "--report", self.layout, self.layout), "overwrite"),
            (("--run", "1", "--trace", other_spelling, self.layout), "overwrite"),
            (("--run", "1", "--snapshot", self.layout, self.layout), "overwrite"),
            (("--run", "1", "--report", self.path("r"), "--trace", self.path("r"), self.layout), "same file"),
            (("--report", self.path("r.json"), self.layout), "--run"),
            (("--check", "--run", "1", self.layout), "exclude"),
            ((self.layout, self.layout), "LAYOUT"),
            (("--run", "1", "--video", self.path("v.avi"), self.layout), ".mp4"),
            (("--run", "1", "--report", self.path("v.mp4"), "--video", self.path("v.mp4"), self.layout), "same file"),
            (("--run", "1", "--fps", "30", self.layout), "--video"),
            (("--run", "1", "--video", self.path("v.mp4"), "--speed", "0", self.layout), "--speed"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                self.assert_wrong_command_line(args, reason)
        with open(self.layout, encoding="utf-8") as a, open(EXAMPLE, encoding="utf-8") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(os.listdir(self.dir), ["layout.json"])


def main(argv):
    global KELO
    if len(argv) < 2:
        print(__doc__)
        return 2
    KELO = os.path.abspath(argv[1])
    program = unittest.main(argv=[argv[0], "-v", *argv[2:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
