#!/usr/bin/env python3
"""The page of a run (kelo --run ... --html FILE), loaded in a real browser.

    html_end_to_end.py KELO

Makes the page of a run of the flow example, with a line named to inject markup and a Chinese
layout name, beside the JSON report and the snapshot of the same run; loads it in headless
Chromium and reads the DOM the browser built: every chart is an SVG with as many marks in its
series' colours as the report's data implies, the tables hold the report's numbers, the picture
is the snapshot, nothing is loaded from elsewhere and no markup from the layout got through.
Then a screenshot of the page at 1280 px, which must not be blank. Last, the command line's
errors: --html without --run, two outputs in one file, a page that cannot be written.
"""

import base64
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

KELO = None  # set by main
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FLOW = os.path.join(SOURCE_DIR, "docs", "examples", "flow.json")

# The page's series colours, in order (htmlpage/HtmlPage.cpp).
SERIES_COLORS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22",
                 "#17becf"]
CHARTS = ["chart-wip", "chart-throughput", "chart-cycle-times", "chart-time-split", "chart-busiest-lines",
          "chart-held-lines"]
INJECTED = '</svg></table><script>document.title="owned"</script><img src=x onerror="alert(1)">'
CHINESE = "码头到发货"


def kelo(*args):
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["DISPLAY"] = ""
    done = subprocess.run([KELO, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          check=False)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def chromium(*args, work):
    command = shutil.which("chromium") or shutil.which("chromium-browser")
    done = subprocess.run([command, "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={work}/profile",
                           *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, check=True)
    return done.stdout.decode("utf-8")


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children, self.text = tag, dict(attrs), parent, [], ""

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find_all(self, tag):
        return [node for node in self.walk() if node.tag == tag]

    def by_id(self, ident):
        found = [node for node in self.walk() if node.attrs.get("id") == ident]
        return found[0] if found else None

    def all_text(self):
        return self.text + "".join(child.all_text() for child in self.children)


class Dom(html.parser.HTMLParser):
    """The browser's serialised DOM as a tree (void elements have no children)."""
    VOID = {"meta", "img", "br", "input", "link", "hr", "rect", "polyline", "path", "stop", "ellipse", "circle", "line",
            "polygon", "image", "use"}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = Node("#root", [], None)
        self.at = self.root
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        node = self.at
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.at = node.parent

    def handle_data(self, data):
        self.at.text += data


def series_marks(chart):
    """Per series colour: (line segments, bars) drawn in it. A group stroked in the colour and not
    filled draws a line series; one filled and stroked in it draws bars (a legend's marker is
    stroked black)."""
    marks = {}
    for group in chart.find_all("g"):
        fill, stroke = group.attrs.get("fill", ""), group.attrs.get("stroke", "")
        shapes = [child for child in group.children if child.tag in ("rect", "polyline", "path")]
        if stroke in SERIES_COLORS and fill == "none":
            marks.setdefault(stroke, [0, 0])[0] += len(shapes)
        elif stroke in SERIES_COLORS and fill == stroke:
            marks.setdefault(stroke, [0, 0])[1] += len(shapes)
    return marks


def close(shown, value):
    if value is None:
        return shown == "\u2013"
    return abs(float(shown) - value) <= 1e-5 * max(1.0, abs(value))


class HtmlPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kelo-html-")
        cls.page = os.path.join(cls.work, "page.html")
        cls.report_path = os.path.join(cls.work, "report.json")
        cls.snapshot = os.path.join(cls.work, "snapshot.png")
        status, _, err = kelo("--run", "120", "--seed", "3", "--quiet", "--set", f"ssx[2].name={INJECTED}",
                              "--set", f"window.name={CHINESE}", "--report", cls.report_path, "--html", cls.page,
                              "--snapshot", cls.snapshot, FLOW)
        assert status == 0, err
        with open(cls.report_path, encoding="utf-8") as f:
            cls.report = json.load(f)
        cls.dom = Dom(chromium("--dump-dom", "file://" + cls.page, work=cls.work)).root

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def chart(self, ident):
        figure = self.dom.by_id(ident)
        self.assertIsNotNone(figure, ident)
        svgs = figure.find_all("svg")
        self.assertEqual(len(svgs), 1, f"{ident} has no chart")
        return svgs[0]

    def test_the_line_charts_have_a_segment_between_every_two_intervals(self):
        series = self.report["series"]
        intervals = len(series["end_seconds"])
        self.assertGreater(intervals, 2)
        self.assertEqual(series_marks(self.chart("chart-wip")), {SERIES_COLORS[0]: [intervals - 1, 0]})
        expected = {SERIES_COLORS[i]: [intervals - 1, 0] for i in range(len(series["sinks"]))}
        self.assertEqual(series_marks(self.chart("chart-throughput")), expected)

    def test_the_histogram_has_a_bar_per_bin_that_holds_cycle_times(self):
        marks = series_marks(self.chart("chart-cycle-times"))
        for i, sink in enumerate(self.report["sinks"]):
            bars = marks.get(SERIES_COLORS[i], [0, 0])[1]
            self.assertGreater(sink["absorbed"], 0)
            cycle = sink["cycle_time"]
            # One bin for times all alike, at most a bin per basket, never more than the bins.
            if cycle["min"] == cycle["max"]:
                self.assertEqual(bars, 1, sink["name"])
            else:
                self.assertTrue(2 <= bars <= min(sink["absorbed"], 12), (sink["name"], bars))

    def test_bar_charts_have_a_bar_per_figure_above_zero(self):
        lines = self.report["lines"]
        for ident, key in (("chart-busiest-lines", "mean_baskets"), ("chart-held-lines", "held_fraction")):
            bars = min(20, sum(1 for line in lines if (line[key] or 0) > 0))
            self.assertGreater(bars, 0, key)
            self.assertEqual(series_marks(self.chart(ident)), {SERIES_COLORS[0]: [0, bars]}, ident)
        totals = [sum(b[key] for b in self.report["baskets"])
                  for key in ("moving_seconds", "held_seconds", "paused_seconds", "standing_seconds")]
        self.assertEqual(series_marks(self.chart("chart-time-split")),
                         {SERIES_COLORS[0]: [0, sum(1 for t in totals if t > 0)]})

    def table_rows(self, ident):
        table = self.dom.by_id(ident)
        self.assertIsNotNone(table, ident)
        keys = [th.attrs["data-key"] for th in table.find_all("th") if "data-key" in th.attrs]
        rows = []
        for tr in table.find_all("tbody")[0].find_all("tr"):
            cells = [td.all_text() for td in tr.find_all("td")]
            rows.append(dict(zip(keys, cells[1:])))
        return rows

    def test_the_tables_hold_the_report_s_numbers(self):
        def member(entry, key):
            for part in key.split("."):
                entry = entry[part]
            return entry

        for ident in ("sinks", "sources", "lines"):
            rows = self.table_rows(ident)
            self.assertEqual(len(rows), len(self.report[ident]), ident)
            for row, entry in zip(rows, self.report[ident]):
                for key, shown in row.items():
                    value = member(entry, key)
                    if isinstance(value, bool):
                        self.assertEqual(shown, "yes" if value else "no")
                    elif isinstance(value, str):
                        self.assertEqual(shown, value)
                    else:
                        self.assertTrue(close(shown, value), f"{ident} {key}: {shown!r} for {value!r}")
        self.assertEqual(self.report["stuck"], [])
        self.assertEqual(self.dom.by_id("stuck").all_text(), "None.")

    def test_the_identity_of_the_run_is_shown(self):
        identity = self.dom.by_id("identity").all_text()
        for text in (self.report["layout"]["sha256"], self.report["kelo_version"], CHINESE, "--seed 3"):
            self.assertIn(text, identity)
        self.assertIn(CHINESE, self.dom.find_all("title")[0].all_text())

    def test_markup_in_a_name_stays_text(self):
        self.assertEqual(self.dom.find_all("script"), [])
        self.assertFalse([n for n in self.dom.walk() if any(a.startswith("on") for a in n.attrs)])
        self.assertEqual(self.table_rows("lines")[2]["name"], INJECTED)
        # The bar's label in the chart is the name, cut short, as text.
        labels = [t.all_text() for t in self.chart("chart-held-lines").find_all("text")]
        self.assertTrue(any(label.startswith("2 </svg></table><script>") for label in labels), labels)

    def test_the_page_needs_no_other_file(self):
        for node in self.dom.walk():
            for name in ("src", "href", "xlink:href"):
                if name in node.attrs and not node.attrs[name].startswith(("data:", "#")):
                    self.fail(f"<{node.tag} {name}={node.attrs[name]!r}>")
        images = [n for n in self.dom.find_all("img")]
        self.assertEqual(len(images), 1)
        with open(self.snapshot, "rb") as f:
            self.assertEqual(base64.b64decode(images[0].attrs["src"].split(",", 1)[1]), f.read())

    def test_the_screenshot_is_a_page_not_a_blank(self):
        shot = os.path.join(self.work, "shot.png")
        chromium("--window-size=1280,2400", "--hide-scrollbars", f"--screenshot={shot}", "file://" + self.page,
                 work=self.work)
        size = subprocess.run(["identify", "-format", "%w %h %k", shot], stdout=subprocess.PIPE, check=True,
                              timeout=30).stdout.decode().split()
        self.assertEqual(size[:2], ["1280", "2400"])
        self.assertGreater(int(size[2]), 200, "distinct colours in the screenshot")


class HtmlCommandLineTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kelo-html-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def test_wrong_command_lines_are_refused(self):
        cases = [
            (("--html", self.path("p.html"), FLOW), "need --run"),
            (("--run", "1", "--html", self.path("x"), "--report", self.path("x"), FLOW), "same file"),
            (("--run", "1", "--html", self.path("x.mp4"), "--video", self.path("x.mp4"), FLOW), "same file"),
            (("--run", "1", "--html", FLOW, FLOW), "overwrite the layout"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                status, _, err = kelo(*args)
                self.assertEqual(status, 2, err)
                self.assertIn(said, err)
                self.assertEqual(os.listdir(self.work), [])

    def test_a_page_that_cannot_be_written_leaves_nothing(self):
        kept = self.path("kept.json")
        status, _, err = kelo("--run", "2", "--report", kept, "--html", self.path("missing/p.html"), FLOW)
        self.assertEqual(status, 1)
        self.assertIn("missing", err)
        self.assertEqual(os.listdir(self.work), [])

    def test_a_view_that_cannot_be_drawn_still_gives_the_figures(self):
        status, _, err = kelo("--run", "2", "--set", "window.area.x=0", "--html", self.path("p.html"), FLOW)
        self.assertEqual(status, 0, err)
        with open(self.path("p.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertIn("cannot be drawn", page)
        self.assertIn('<table id="sinks">', page)


def main(argv):
    global KELO
    if len(argv) < 2:
        print("usage: html_end_to_end.py KELO [unittest options]", file=sys.stderr)
        return 2
    KELO = os.path.abspath(argv[1])
    program = unittest.main(argv=[argv[0], *argv[2:]], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
