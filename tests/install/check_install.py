#!/usr/bin/env python3
"""Checks Kelo installed as a desktop program, without root and without touching the system.

    check_install.py tree --cmake CMAKE --build DIR --source DIR --version VERSION
        installs the build tree with `cmake --install --prefix /usr` into a temporary DESTDIR
        and checks what arrives there: the files and their modes, the example layouts (each
        passes `kelo --check` with no warning), the menu entry (desktop-file-validate, and
        started by GLib's launcher with and without a file), the icon, the manual page
        (rendered by groff without a warning, with every option of `kelo --help`).
    check_install.py deb --cpack CPACK --build DIR --source DIR --version VERSION
        builds the Debian package with `cpack -G DEB` into a temporary directory and checks
        its name, its control fields (Depends computed from the libraries the program links)
        and its contents, then unpacks it and runs the packaged program.

Exit status 0 when every check passes, 1 otherwise (each failure is printed).
"""
import argparse
import configparser
import gzip
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

PREFIX = "/usr"
EXAMPLES_DIR = "usr/share/kelo/examples"
MAN_PAGE = "usr/share/man/man1/kelo.1.gz"
DESKTOP_ENTRY = "usr/share/applications/kelo.desktop"
ICON = "usr/share/icons/hicolor/128x128/apps/kelo.png"
PROGRAM = "usr/bin/kelo"

# Every file the installation makes, with its mode; the value names the source file it must
# equal, relative to the source tree, or None for a file made by the build.
EXPECTED_FILES = {
    PROGRAM: (0o755, None),
    "usr/lib/kelo/libkelo_html.so": (0o644, None),
    f"{EXAMPLES_DIR}/config.json": (0o644, "app/config.json"),
    f"{EXAMPLES_DIR}/flow.json": (0o644, "docs/examples/flow.json"),
    f"{EXAMPLES_DIR}/loop.json": (0o644, "docs/examples/loop.json"),
    f"{EXAMPLES_DIR}/merge.json": (0o644, "docs/examples/merge.json"),
    f"{EXAMPLES_DIR}/sweep.sbatch": (0o755, "share/kelo/examples/sweep.sbatch"),
    DESKTOP_ENTRY: (0o644, None),
    ICON: (0o644, "app/resources/kelo.png"),
    MAN_PAGE: (0o644, None),
    "usr/share/doc/kelo/layout.md": (0o644, "docs/layout.md"),
    "usr/share/doc/kelo/layout.schema.json": (0o644, "docs/layout.schema.json"),
}
EXAMPLES = sorted(path for path in EXPECTED_FILES if path.startswith(EXAMPLES_DIR + "/") and path.endswith(".json"))
MAN_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "DIAGNOSTICS", "FILES", "EXAMPLES"]
BUTTON_LABELS = ["全开(R)", "全关(S)", "添加(A)", "初始(F)", "计时(T)", "停计(T)"]
# An awkward name for a file handed to the menu entry: blanks, quotes, a dollar, a percent.
AWKWARD_NAME = "plan 1 $HOME \"a\" 'b' 100%f.json"


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print(f"FAIL: {message}", flush=True)
        return condition

    def finish(self, what):
        if self.failures:
            print(f"{what}: {len(self.failures)} check(s) failed", flush=True)
            return 1
        print(f"{what}: all checks passed", flush=True)
        return 0


def run(command, timeout=120, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


def require(result, what):
    if result.returncode != 0:
        sys.exit(f"{what} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result


def help_options(program):
    """The long options `kelo --help` lists."""
    result = require(run([program, "--help"]), "kelo --help")
    return sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", result.stdout)))


def check_examples(checks, program, root):
    """Every installed example passes --check with no diagnostic at all."""
    for example in EXAMPLES:
        result = run([program, "--check", os.path.join(root, example)])
        checks.check(result.returncode == 0 and result.stderr == "" and result.stdout == "",
                     f"kelo --check {example}: exit {result.returncode}, output {result.stdout + result.stderr!r}")


# --- The installed tree --------------------------------------------------------------------

def installed_files(root):
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            found[os.path.relpath(path, root)] = stat.S_IMODE(os.lstat(path).st_mode)
    return found


def check_files(checks, root, source):
    found = installed_files(root)
    checks.check(set(found) == set(EXPECTED_FILES),
                 f"installed files differ: missing {sorted(set(EXPECTED_FILES) - set(found))}, "
                 f"unexpected {sorted(set(found) - set(EXPECTED_FILES))}")
    for path, (mode, origin) in EXPECTED_FILES.items():
        if path not in found:
            continue
        checks.check(found[path] == mode, f"{path}: mode {found[path]:o}, expected {mode:o}")
        if origin is not None:
            with open(os.path.join(root, path), "rb") as installed, open(os.path.join(source, origin), "rb") as original:
                checks.check(installed.read() == original.read(), f"{path} is not a copy of {origin}")


def check_icon(checks, root):
    with open(os.path.join(root, ICON), "rb") as f:
        header = f.read(24)
    ok = header[:8] == b"\x89PNG\r\n\x1a\n" and header[12:16] == b"IHDR"
    size = struct.unpack(">II", header[16:24]) if ok else None
    checks.check(ok and size == (128, 128), f"{ICON}: expected a 128 x 128 PNG, found size {size}")


def read_desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=("#",))
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def launch_entry(entry_path, stub_dir, output, files):
    """Starts the menu entry with GLib's launcher, the one GNOME and Xfce use, with a stub
    kelo first on PATH; returns the arguments the stub received."""
    if os.path.exists(output):
        os.remove(output)
    env = dict(os.environ, PATH=stub_dir + os.pathsep + os.environ.get("PATH", ""), KELO_STUB_OUTPUT=output)
    result = run(["gio", "launch", entry_path, *files], env=env, timeout=30)
    if result.returncode != 0:
        return f"gio launch failed ({result.returncode}): {result.stderr.strip()}"
    deadline = time.monotonic() + 10
    while not os.path.exists(output):  # the launcher does not wait for the program
        if time.monotonic() > deadline:
            return "the stub kelo was not started within 10 s"
        time.sleep(0.05)
    with open(output, "rb") as f:
        return [argument.decode() for argument in f.read().split(b"\0")[:-1]]


def check_desktop_entry(checks, root, work):
    path = os.path.join(root, DESKTOP_ENTRY)
    result = run(["desktop-file-validate", path])
    checks.check(result.returncode == 0 and result.stdout + result.stderr == "",
                 f"desktop-file-validate: exit {result.returncode}: {result.stdout}{result.stderr}")
    entry = read_desktop_entry(path)
    checks.check(entry.get("Icon") == os.path.splitext(os.path.basename(ICON))[0],
                 f"Icon={entry.get('Icon')} does not name the installed icon {ICON}")
    checks.check(entry.get("TryExec") == os.path.basename(PROGRAM), f"TryExec={entry.get('TryExec')}")
    checks.check("%f" in entry.get("Exec", ""), f"Exec takes no file: {entry.get('Exec')}")

    stub_dir = os.path.join(work, "stub")
    os.makedirs(stub_dir)
    stub = os.path.join(stub_dir, "kelo")
    with open(stub, "w") as f:
        f.write('#!/bin/sh\nprintf \'%s\\0\' "$@" > "$KELO_STUB_OUTPUT.part" && mv "$KELO_STUB_OUTPUT.part" "$KELO_STUB_OUTPUT"\n')
    os.chmod(stub, 0o755)
    output = os.path.join(work, "arguments")

    example = f"{PREFIX}/{EXAMPLES_DIR[len('usr/'):]}/config.json"
    arguments = launch_entry(path, stub_dir, output, [])
    checks.check(arguments == [example], f"the entry started with no file gives kelo {arguments}, expected [{example!r}]")

    awkward = os.path.join(work, AWKWARD_NAME)
    open(awkward, "w").close()
    arguments = launch_entry(path, stub_dir, output, [awkward])
    checks.check(arguments == [awkward], f"the entry started on {awkward!r} gives kelo {arguments}")


def render_man_page(page_bytes):
    """The page as plain text, rendered by groff with every warning on; (text, warnings)."""
    result = run(["groff", "-k", "-man", "-Tutf8", "-ww", "-rLL=200n", "-P-cbou"], input=page_bytes.decode("utf-8"))
    return result.stdout, result.stderr + (f"groff exit {result.returncode}" if result.returncode else "")


def man_sections(text):
    sections, current = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.strip() in MAN_SECTIONS:
            current = line.strip()
            sections[current] = []
        elif current:
            sections[current].append(line)
    return {name: "\n".join(lines) for name, lines in sections.items()}


def check_man_page(checks, root, program, version):
    with open(os.path.join(root, MAN_PAGE), "rb") as f:
        compressed = f.read()
    if not checks.check(compressed[:2] == b"\x1f\x8b", f"{MAN_PAGE} is not gzip-compressed"):
        return
    page = gzip.decompress(compressed)
    checks.check(b"@KELO_" not in page, "the manual page has a name left unfilled (@KELO_...@)")
    checks.check(f'"kelo {version}"'.encode() in page.split(b"\n.TH ", 1)[-1].split(b"\n", 1)[0],
                 f"the page's title line does not name kelo {version}")

    text, warnings = render_man_page(page)
    checks.check(warnings == "", f"groff warns about the manual page:\n{warnings}")
    sections = man_sections(text)
    checks.check(list(sections) == MAN_SECTIONS, f"manual page sections {list(sections)}, expected {MAN_SECTIONS}")
    options = sections.get("OPTIONS", "")
    for option in help_options(program):
        checks.check(re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", options) is not None,
                     f"the manual page's OPTIONS do not show {option} from kelo --help")
    description = sections.get("DESCRIPTION", "")
    for label in BUTTON_LABELS:
        checks.check(label in description, f"the manual page's DESCRIPTION does not show the button {label}")
    statuses = re.findall(r"^\s+([0-9])\s", sections.get("EXIT STATUS", ""), re.MULTILINE)
    checks.check(statuses == ["0", "1", "2"], f"EXIT STATUS lists {statuses}")
    diagnostics = sections.get("DIAGNOSTICS", "")
    for severity in ("error", "warning"):
        checks.check(f"LAYOUT:LINE:COLUMN: {severity}: TEXT" in diagnostics,
                     f"DIAGNOSTICS does not give the form of an {severity}")
    files = sections.get("FILES", "")
    for example in EXAMPLES:
        checks.check(f"{PREFIX}/{example[len('usr/'):]}" in files, f"FILES does not name the installed {example}")


def check_tree(options):
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="kelo-install-") as work:
        root = os.path.join(work, "root")
        result = run([options.cmake, "--install", options.build, "--prefix", PREFIX], env=dict(os.environ, DESTDIR=root))
        require(result, "cmake --install")
        check_files(checks, root, options.source)
        program = os.path.join(root, PROGRAM)
        if not os.path.exists(program):
            return checks.finish("install tree")
        check_examples(checks, program, root)
        # An installed kelo keeps looking for its layout beside itself: none is installed there.
        result = run([program, "--check"])
        beside = os.path.join(os.path.dirname(program), "config.json")
        checks.check(result.returncode == 1 and result.stderr == f"{beside}: error: no such file\n",
                     f"kelo --check without a layout: exit {result.returncode}, {result.stderr!r}")
        check_icon(checks, root)
        check_desktop_entry(checks, root, work)
        check_man_page(checks, root, program, options.version)
    return checks.finish("install tree")


# --- The Debian package --------------------------------------------------------------------

def control_fields(deb):
    text = require(run(["dpkg-deb", "--field", deb]), "dpkg-deb --field").stdout
    fields, key = {}, None
    for line in text.splitlines():
        if line[:1].isspace() and key:
            fields[key] += "\n" + line.strip()
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def check_depends(checks, depends):
    items = [item.strip() for item in depends.split(",") if item.strip()]
    names = {}
    for item in items:
        for alternative in item.split("|"):
            match = re.match(r"\s*([a-z0-9][a-z0-9.+-]*)\s*(\(.*\))?", alternative)
            if match:
                names[match.group(1)] = match.group(2) or ""
    # Found by dpkg-shlibdeps in the program's libraries, each with the lowest version it needs.
    for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libjsoncpp",
                    "libqt6charts6", "libqt6svg6"):
        found = [name for name in names if name == library or (library == "libjsoncpp" and name.startswith(library))]
        checks.check(len(found) == 1 and names[found[0]].startswith("(>="),
                     f"Depends has no computed dependency on {library}: {depends}")
    # What dpkg-shlibdeps cannot see: the platform plugins, and a font with Chinese glyphs.
    checks.check("qt6-qpa-plugins" in names, f"Depends lacks qt6-qpa-plugins: {depends}")
    checks.check(any(item.startswith("fonts-wqy-microhei") for item in items), f"Depends lacks a Chinese font: {depends}")


def check_package_contents(checks, deb):
    listing = require(run(["dpkg-deb", "--contents", deb]), "dpkg-deb --contents").stdout
    files = {}
    for line in listing.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.removeprefix("./")
        checks.check(owner == "root/root", f"{path} in the package belongs to {owner}")
        if mode.startswith("d"):
            checks.check(mode == "drwxr-xr-x", f"directory {path} in the package has mode {mode}")
        else:
            files[path] = mode
    checks.check(set(files) == set(EXPECTED_FILES),
                 f"package files differ: missing {sorted(set(EXPECTED_FILES) - set(files))}, "
                 f"unexpected {sorted(set(files) - set(EXPECTED_FILES))}")
    for path, (mode, _) in EXPECTED_FILES.items():
        expected = "-" + "".join(c if mode & (0o400 >> i) else "-" for i, c in enumerate("rwxrwxrwx"))
        if path in files:
            checks.check(files[path] == expected, f"{path} in the package has mode {files[path]}, expected {expected}")


def check_deb(options):
    checks = Checks()
    arch = require(run(["dpkg", "--print-architecture"]), "dpkg --print-architecture").stdout.strip()
    with tempfile.TemporaryDirectory(prefix="kelo-deb-") as work:
        config = os.path.join(options.build, "CPackConfig.cmake")
        result = run([options.cpack, "-G", "DEB", "--config", config, "-B", work], cwd=work, timeout=600)
        require(result, "cpack -G DEB")
        debs = sorted(name for name in os.listdir(work) if name.endswith(".deb"))
        expected_name = f"kelo_{options.version}_{arch}.deb"
        if not checks.check(debs == [expected_name], f"cpack made {debs}, expected [{expected_name!r}]"):
            return checks.finish("Debian package")
        deb = os.path.join(work, expected_name)

        require(run(["dpkg-deb", "--info", deb]), "dpkg-deb --info")
        fields = control_fields(deb)
        for key, value in (("Package", "kelo"), ("Version", options.version), ("Architecture", arch)):
            checks.check(fields.get(key) == value, f"control field {key}: {fields.get(key)!r}, expected {value!r}")
        for key in ("Maintainer", "Description", "Section", "Installed-Size"):
            checks.check(fields.get(key, "") != "", f"control field {key} is missing or empty")
        check_depends(checks, fields.get("Depends", ""))
        check_package_contents(checks, deb)

        # Unpacked: the program is stripped and runs, and what names installed paths names the
        # system's, not cpack's staging directory.
        root = os.path.join(work, "unpacked")
        require(run(["dpkg-deb", "--extract", deb, root]), "dpkg-deb --extract")
        program = os.path.join(root, PROGRAM)
        sections = require(run(["objdump", "--section-headers", program]), "objdump").stdout
        checks.check(".debug_info" not in sections, "the packaged program is not stripped")
        check_examples(checks, program, root)
        example = f"{PREFIX}/{EXAMPLES_DIR[len('usr/'):]}/config.json"
        with open(os.path.join(root, DESKTOP_ENTRY), encoding="utf-8") as f:
            entry = f.read()
        with open(os.path.join(root, MAN_PAGE), "rb") as f:
            page = gzip.decompress(f.read()).decode("utf-8")
        for name, text in (("menu entry", entry), ("manual page", page)):
            checks.check(example in text, f"the packaged {name} does not name {example}")
            checks.check(work not in text and "_CPack_Packages" not in text,
                         f"the packaged {name} names the staging directory")
    return checks.finish("Debian package")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["tree", "deb"])
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    for tool in (["desktop-file-validate", "gio", "groff"] if options.what == "tree" else ["dpkg-deb", "dpkg-shlibdeps", "objdump"]):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: tools/setup.sh installs it")
    return check_tree(options) if options.what == "tree" else check_deb(options)


if __name__ == "__main__":
    sys.exit(main())
