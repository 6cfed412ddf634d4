#!/usr/bin/env python3
"""Times Kestrane on generated boards beside GNU sort and a flushed copy of the same lists.

Two boards are made: one list of many lines, and many areas of a few thousand lines each. On each
board, every run restores the unsorted lists and flushes them to disk (untimed), then times one
of: kestrane with its output going to a file, kestrane on a pseudo-terminal (so the counter is
drawn), `LC_ALL=C sort --parallel=1 -o` on each list, `dd conv=fsync` copying each list, and the
same copy without the flush. The medians, their ratios and the peak memory are printed against
the targets.

Then the scaling: one list of each of several sizes, timed with kestrane, `sort --parallel=1`,
`sort` on all its threads and `dd conv=fsync`, every size and tool once per round, the rounds
repeated; the medians are printed and drawn as an SVG chart (`--chart`). Last, a board of many
areas whose control lines are upper-case and whose folders are not, against the same board with
exact names. Only the standard library is used.
"""

import argparse
import fcntl
import os
import random
import select
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import time

# Targets: the whole run against GNU sort on one thread and against the flushed copy (per board:
# a large list, many areas), peak memory at most 1.5 times the largest list plus 16 bytes a
# line, the counter at most 20 % extra, case-blind names at most 1.5 times exact ones.
SORT_RATIO_TARGETS = {"one list": 0.3, "areas": 0.5}
COPY_RATIO_TARGETS = {"one list": 2.5, "areas": 3.0}
CASE_BLIND_TARGET = 1.5
MEMORY_LIST_FACTOR = 1.5
MEMORY_BYTES_PER_LINE = 16
COUNTER_COST_TARGET = 0.20

WORDS = (
    "archiver utility shareware freeware game adventure arcade strategy puzzle editor text "
    "viewer graphics sound music driver modem terminal door bulletin board offline reader "
    "mail packer compression disk cache memory manager printer font calendar database "
    "spreadsheet compiler assembler debugger library source tutorial demo patch update "
    "virus scanner backup restore menu shell batch script icon screen saver clock"
).split()
NAME_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
EXTENSIONS = ("ZIP", "ARJ", "LZH", "EXE", "COM", "TXT", "DOC", "ARC", "PAK", "GIF")


def list_line(rng):
    """A list line of about 70 bytes: name, size, date, description."""
    name = rng.choice(NAME_CHARS[:26]) + "".join(
        rng.choice(NAME_CHARS) for _ in range(rng.randint(2, 7))
    )
    head = "%-12s %8d %02d-%02d-%02d  " % (
        name + "." + rng.choice(EXTENSIONS),
        rng.randint(1, 9_999_999),
        rng.randint(1, 12),
        rng.randint(1, 28),
        rng.randint(80, 99),
    )
    words = []
    length = len(head)
    while length < 66:
        word = rng.choice(WORDS)
        words.append(word)
        length += len(word) + 1
    return (head + " ".join(words).capitalize()).encode("ascii")


def make_list(rng, lines):
    return b"".join(list_line(rng) + b"\r\n" for _ in range(lines))


FLIP_TOP_BIT = bytes((b ^ 0x80) for b in range(256))


def sorted_list(text):
    """The list sorted as Kestrane sorts one run: bytes as signed values, CR LF line ends."""
    lines = text.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if any(line.startswith(b"-") for line in lines):
        raise ValueError("generated lists hold no separator lines")
    lines.sort(key=lambda line: line.translate(FLIP_TOP_BIT))
    return b"".join(line + b"\r\n" for line in lines)


class Board:
    """A board folder with GRENDLIS.CTL and its lists, and an unsorted copy of each list."""

    def __init__(self, root, title, areas, lines_per_area, rng):
        self.root = root
        self.title = title
        self.lists = []
        self.pristine = {}
        os.makedirs(root)
        control = []
        for area in range(areas):
            directory = "A%03d" % area
            os.makedirs(os.path.join(root, directory))
            path = os.path.join(root, directory, "FILES.BBS")
            text = make_list(rng, lines_per_area)
            self.lists.append(path)
            self.pristine[path] = text
            control.append(b"%s Area %d of the benchmark board\r\n" % (directory.encode(), area))
        with open(os.path.join(root, "GRENDLIS.CTL"), "wb") as file:
            file.write(b"".join(control))
        self.lines = areas * lines_per_area
        self.bytes = sum(len(text) for text in self.pristine.values())
        largest = max(self.pristine.values(), key=len)
        self.largest_bytes = len(largest)
        self.largest_lines = largest.count(b"\r\n")

    def restore(self):
        """Puts every list back unsorted, removes copies, and flushes it all to disk."""
        for path, text in self.pristine.items():
            with open(path, "wb") as file:
                file.write(text)
            copy = path + ".copy"
            if os.path.exists(copy):
                os.unlink(copy)
        os.sync()

    def check_sorted(self, what):
        for path in self.lists:
            with open(path, "rb") as file:
                if file.read() != sorted_list(self.pristine[path]):
                    sys.exit("%s: %s is not sorted as expected" % (what, path))


def run_timed(argv, **popen):
    """Runs argv; returns (seconds, exit status)."""
    start = time.perf_counter()
    status = subprocess.Popen(argv, **popen).wait()
    return time.perf_counter() - start, status


class Measured:
    """Runs commands through the peak_memory program, which reports a command's own wall time
    and peak memory: a command started straight from this script would be charged with the
    script's memory."""

    def __init__(self, wrapper, workdir):
        self.wrapper = wrapper
        self.report = os.path.join(workdir, "peak_memory.txt")

    def argv(self, argv):
        return [self.wrapper, self.report] + list(argv)

    def result(self):
        """(seconds, peak resident bytes) of the last command run through argv()."""
        with open(self.report) as file:
            kilobytes, seconds = file.read().split()
        return float(seconds), int(kilobytes) * 1024


def kestrane_plain(measured, kestrane, board, log, env=None):
    """Runs kestrane with its output going to a file; returns (seconds, peak bytes, status)."""
    with open(log, "wb") as out:
        _, status = run_timed(
            measured.argv([kestrane]), cwd=board.root, stdin=subprocess.DEVNULL, stdout=out,
            stderr=out, env=env
        )
    return measured.result() + (status,)


def kestrane_on_terminal(measured, kestrane, board):
    """Runs kestrane with a pseudo-terminal as its terminal; a key ends the banner pause at once
    (any key but Enter and Escape is dropped by the first key poll). Returns (seconds, peak
    bytes, status, bytes drawn)."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM="xterm")
    env.pop("NO_COLOR", None)

    def become_terminal_owner():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    process = subprocess.Popen(
        measured.argv([kestrane]),
        cwd=board.root,
        stdin=slave,
        stdout=slave,
        stderr=slave,
        env=env,
        start_new_session=True,
        preexec_fn=become_terminal_owner,
    )
    os.close(slave)
    drawn = 0
    seen = b""
    key_sent = False
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            if process.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # EIO: the terminal's last user is gone
            break
        if not chunk:
            break
        drawn += len(chunk)
        if not key_sent:
            seen = (seen + chunk)[-64:]
            if b"Kestrane" in seen:
                os.write(master, b"x")
                key_sent = True
    status = process.wait()
    os.close(master)
    return measured.result() + (status, drawn)


def each_list(board, argv_of, env=None):
    """Runs argv_of(list) for every list in turn, as a shell loop would; returns the seconds."""
    start = time.perf_counter()
    for path in board.lists:
        _, status = run_timed(argv_of(path), env=env, stdin=subprocess.DEVNULL)
        if status != 0:
            sys.exit("%s ended with status %d" % (argv_of(path)[0], status))
    return time.perf_counter() - start


def fsync_seconds(kestrane, board, workdir):
    """The time kestrane spends in fsync and fdatasync on one run, by strace -w; None without
    strace."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    board.restore()
    summary = os.path.join(workdir, "strace.txt")
    with open(os.devnull, "wb") as null:
        subprocess.run(
            [strace, "-f", "-c", "-w", "-e", "trace=fsync,fdatasync", "-o", summary, kestrane],
            cwd=board.root,
            stdin=subprocess.DEVNULL,
            stdout=null,
            stderr=null,
            check=False,
        )
    total = 0.0
    with open(summary) as file:
        for line in file:
            fields = line.split()
            if fields and fields[-1] in ("fsync", "fdatasync"):
                total += float(fields[1])
    return total


def size_text(count):
    """A size in bytes as text: kB below 10 MB, else MB."""
    if abs(count) < 10e6:
        return "%.0f kB" % (count / 1e3)
    return "%.1f MB" % (count / 1e6)


def verdict(ok):
    return "met" if ok else "MISSED"


def memory_floor(kestrane, measured, workdir):
    """The peak memory of kestrane on a board of one one-line list: what the program needs
    whatever the lists."""
    board = Board(os.path.join(workdir, "one-line"), "one line", 1, 1, random.Random(1))
    board.restore()
    with open(os.devnull, "wb") as null:
        run_timed(measured.argv([kestrane]), cwd=board.root, stdin=subprocess.DEVNULL,
                  stdout=null, stderr=null)
    return measured.result()[1]


def bench_board(board, kestrane, measured, runs, workdir, no_flush, floor):
    """Times every tool `runs` times on `board`, prints the medians against the targets.
    `no_flush`, when given, is a library that LD_PRELOAD puts under one more kestrane run to take
    its flush to disk away, for measuring only."""
    log = os.path.join(workdir, "kestrane.log")
    sort_env = dict(os.environ, LC_ALL="C")
    keys = ["plain", "terminal", "sort", "copy", "copy_nofsync"]
    if no_flush:
        keys.append("no_flush")
    times = {key: [] for key in keys}
    peak = 0
    drawn = 0
    for run in range(runs):
        board.restore()
        seconds, rss, status = kestrane_plain(measured, kestrane, board, log)
        if status != 0:
            with open(log, "rb") as file:
                sys.stderr.write(file.read().decode("cp437"))
            sys.exit("kestrane ended with status %d on %s" % (status, board.title))
        if run == 0:
            board.check_sorted("kestrane")
        times["plain"].append(seconds)
        peak = max(peak, rss)

        board.restore()
        seconds, _, status, drawn = kestrane_on_terminal(measured, kestrane, board)
        if status != 0:
            sys.exit("kestrane on a terminal ended with status %d on %s" % (status, board.title))
        if run == 0:
            board.check_sorted("kestrane on a terminal")
        times["terminal"].append(seconds)

        if no_flush:
            board.restore()
            seconds, _, status = kestrane_plain(
                measured, kestrane, board, log, dict(os.environ, LD_PRELOAD=no_flush))
            if status != 0:
                sys.exit("kestrane without its flush ended with status %d" % status)
            times["no_flush"].append(seconds)

        board.restore()
        times["sort"].append(
            each_list(board, lambda path: ["sort", "--parallel=1", "-o", path, path], sort_env)
        )

        board.restore()
        times["copy"].append(
            each_list(board, lambda path: ["dd", "if=" + path, "of=" + path + ".copy", "bs=1M",
                                           "conv=fsync", "status=none"])
        )

        board.restore()
        times["copy_nofsync"].append(
            each_list(board, lambda path: ["dd", "if=" + path, "of=" + path + ".copy", "bs=1M",
                                           "status=none"])
        )

    # GNU sort's own peak memory on the largest list, for comparison.
    board.restore()
    largest = max(board.lists, key=lambda path: len(board.pristine[path]))
    run_timed(measured.argv(["sort", "--parallel=1", "-o", largest, largest]), env=sort_env)
    sort_peak = measured.result()[1]
    flush = fsync_seconds(kestrane, board, workdir)
    board.restore()

    med = {key: statistics.median(values) for key, values in times.items()}
    print()
    print("== %s: %d list(s), %d lines, %s in all; largest list %s, %d lines"
          % (board.title, len(board.lists), board.lines, size_text(board.bytes),
             size_text(board.largest_bytes), board.largest_lines))
    rows = (
        ("kestrane, output to a file", "plain", size_text(peak)),
        ("kestrane, on a pseudo-terminal", "terminal", ""),
        ("LC_ALL=C sort --parallel=1 -o, each list", "sort", size_text(sort_peak)),
        ("dd conv=fsync, each list (copy + flush)", "copy", ""),
        ("dd, each list (copy, no flush)", "copy_nofsync", ""),
    )
    if no_flush:
        rows += (("kestrane, fsync taken away (measuring)", "no_flush", ""),)
    print("  %-42s %9s  %-36s %s" % ("", "median s", "runs (s)", "peak memory"))
    for label, key, memory in rows:
        print("  %-42s %9.3f  %-36s %s"
              % (label, med[key], " ".join("%.3f" % t for t in times[key]), memory))
    sort_ratio = med["plain"] / med["sort"]
    copy_ratio = med["plain"] / med["copy"]
    kind = "one list" if len(board.lists) == 1 else "areas"
    sort_target = SORT_RATIO_TARGETS[kind]
    copy_target = COPY_RATIO_TARGETS[kind]
    counter_cost = med["terminal"] / med["plain"] - 1
    memory_target = (MEMORY_LIST_FACTOR * board.largest_bytes
                     + MEMORY_BYTES_PER_LINE * board.largest_lines)
    print("  kestrane / sort          %6.2f   target <= %.2f   %s"
          % (sort_ratio, sort_target, verdict(sort_ratio <= sort_target)))
    print("  kestrane / dd copy       %6.2f   target <= %.2f   %s"
          % (copy_ratio, copy_target, verdict(copy_ratio <= copy_target)))
    print("  counter on a terminal   %+6.1f %% target <= +%d %%   %s (%s drawn)"
          % (100 * counter_cost, 100 * COUNTER_COST_TARGET,
             verdict(counter_cost <= COUNTER_COST_TARGET), size_text(drawn)))
    print("  peak memory %s = %.2f x the largest list; target %.1f x %s + %d B x %d lines"
          " = %s   %s"
          % (size_text(peak), peak / board.largest_bytes, MEMORY_LIST_FACTOR,
             size_text(board.largest_bytes), MEMORY_BYTES_PER_LINE, board.largest_lines,
             size_text(memory_target), verdict(peak <= memory_target)))
    print("    (%s of it is the program's own floor, its peak on a one-line list; above the"
          " floor %s, %s)"
          % (size_text(floor), size_text(peak - floor),
             verdict(peak - floor <= memory_target)))
    print("  the flush to disk: dd's fsync costs %.3f s (with minus without)"
          % (med["copy"] - med["copy_nofsync"]), end="")
    if flush is not None:
        print("; kestrane's own fsync calls took %.3f s of one run (strace -w)" % flush)
    else:
        print("; strace is not installed, so kestrane's own fsync time is not shown")
    if no_flush:
        cost = med["plain"] - med["no_flush"]
        print("  kestrane's flush costs %.3f s, %.0f %% of its run; without it kestrane / sort"
              " would be %.2f and kestrane / dd copy %.2f"
              % (cost, 100 * cost / med["plain"], med["no_flush"] / med["sort"],
                 med["no_flush"] / med["copy"]))


SCALING_TOOLS = (
    ("kestrane", "Kestrane"),
    ("sort1", "sort --parallel=1"),
    ("sortn", "sort (all threads)"),
    ("copy", "dd conv=fsync"),
)


def time_tool(key, board, kestrane, workdir):
    """One timed run of a scaling tool on the one-list `board`, restored first; the seconds."""
    board.restore()
    path = board.lists[0]
    sort_env = dict(os.environ, LC_ALL="C")
    if key == "kestrane":
        with open(os.path.join(workdir, "kestrane.log"), "wb") as out:
            seconds, status = run_timed([kestrane], cwd=board.root, stdin=subprocess.DEVNULL,
                                        stdout=out, stderr=out)
    elif key == "sort1":
        seconds, status = run_timed(["sort", "--parallel=1", "-o", path, path], env=sort_env)
    elif key == "sortn":
        seconds, status = run_timed(["sort", "-o", path, path], env=sort_env)
    else:
        seconds, status = run_timed(["dd", "if=" + path, "of=" + path + ".copy", "bs=1M",
                                     "conv=fsync", "status=none"])
    if status != 0:
        sys.exit("%s ended with status %d on %d lines" % (key, status, board.lines))
    return seconds


def svg_chart(path, sizes, medians):
    """Draws the medians as a log-log line chart: lines across, seconds up, one line per tool."""
    import math

    width, height = 720, 460
    left, right, top, bottom = 80, 190, 30, 60
    xs = [math.log10(n) for n in sizes]
    values = [v for key, _ in SCALING_TOOLS for v in medians[key]]
    y_low = math.floor(math.log10(min(values)))
    y_high = math.ceil(math.log10(max(values)))
    x_low, x_high = math.floor(min(xs)), math.ceil(max(xs))

    def px(x):
        return left + (x - x_low) / (x_high - x_low) * (width - left - right)

    def py(y):
        return height - bottom - (y - y_low) / (y_high - y_low) * (height - top - bottom)

    colours = ("#d62728", "#1f77b4", "#2ca02c", "#7f7f7f")
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>']
    for decade in range(x_low, x_high + 1):
        x = px(decade)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>'
                   % (x, top, x, height - bottom))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">10<tspan dy="-6" '
                   'font-size="9">%d</tspan></text>' % (x, height - bottom + 18, decade))
    for decade in range(y_low, y_high + 1):
        y = py(decade)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>'
                   % (left, y, width - right, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%g s</text>'
                   % (left - 6, y + 4, 10.0 ** decade))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>'
               % (left, top, width - left - right, height - top - bottom))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">lines in the list (log scale)</text>'
               % ((left + width - right) / 2, height - 15))
    out.append('<text transform="translate(20 %.1f) rotate(-90)" text-anchor="middle">'
               'median wall time, seconds (log scale)</text>' % ((top + height - bottom) / 2))
    for index, (key, label) in enumerate(SCALING_TOOLS):
        colour = colours[index]
        points = " ".join("%.1f,%.1f" % (px(math.log10(n)), py(math.log10(v)))
                          for n, v in zip(sizes, medians[key]))
        out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="2"/>'
                   % (points, colour))
        for n, v in zip(sizes, medians[key]):
            out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>'
                       % (px(math.log10(n)), py(math.log10(v)), colour))
        y = top + 20 + 22 * index
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"/>'
                   % (width - right + 15, y, width - right + 40, y, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (width - right + 46, y + 4, label))
    out.append("</svg>")
    with open(path, "w") as file:
        file.write("\n".join(out) + "\n")


def bench_scaling(sizes, kestrane, runs, workdir, chart):
    """Times every scaling tool on one list of each size, interleaved; prints the medians and
    draws the chart."""
    rng = random.Random(2026)
    boards = [Board(os.path.join(workdir, "scaling-%d" % n), "%d lines" % n, 1, n, rng)
              for n in sizes]
    times = {(key, n): [] for key, _ in SCALING_TOOLS for n in sizes}
    for _ in range(runs):
        for board in boards:
            for key, _ in SCALING_TOOLS:
                times[(key, board.lines)].append(time_tool(key, board, kestrane, workdir))
    boards[0].restore()
    medians = {key: [statistics.median(times[(key, n)]) for n in sizes]
               for key, _ in SCALING_TOOLS}
    print()
    print("== scaling: one list of each size, %d interleaved rounds, medians in seconds" % runs)
    print("  %-10s" % "lines" + "".join("%20s" % label for _, label in SCALING_TOOLS)
          + "   kestrane/sort1  kestrane/dd")
    for index, n in enumerate(sizes):
        row = [medians[key][index] for key, _ in SCALING_TOOLS]
        print("  %-10d" % n + "".join("%20.4f" % v for v in row)
              + "   %14.2f %12.2f" % (row[0] / row[1], row[0] / row[3]))
    if 4_000_000 in sizes:
        ratio = medians["kestrane"][sizes.index(4_000_000)] / medians["sort1"][sizes.index(4_000_000)]
        print("  4,000,000 lines: kestrane / sort --parallel=1 %.2f   target <= 0.30   %s"
              % (ratio, verdict(ratio <= 0.30)))
    for board in boards:
        shutil.rmtree(board.root)
    if chart:
        svg_chart(chart, sizes, medians)
        print("  chart written to %s" % chart)


def case_board(root, areas, blind, rng):
    """A board of `areas` areas of a few lines each; with `blind`, the control lines name the
    folders in upper case and the folders are lower case."""
    os.makedirs(root)
    control = []
    for area in range(areas):
        folder = "area%05d" % area
        os.makedirs(os.path.join(root, folder))
        with open(os.path.join(root, folder, "files.bbs" if blind else "FILES.BBS"), "wb") as f:
            f.write(make_list(rng, 5))
        control.append((folder.upper() if blind else folder).encode() + b" Area\r\n")
    with open(os.path.join(root, "GRENDLIS.CTL"), "wb") as file:
        file.write(b"".join(control))


def bench_case_blind(areas, kestrane, runs, workdir, no_flush):
    """Times kestrane on a board of case-blind names against the same board with exact names,
    wall and processor time; with `no_flush`, fsync is taken away, since 2 flushes for each of
    the many lists would hide the lookups."""
    import resource
    rng = random.Random(7)
    roots = {}
    for blind in (False, True):
        roots[blind] = os.path.join(workdir, "case-%s" % ("blind" if blind else "exact"))
        case_board(roots[blind], areas, blind, rng)
    os.sync()
    time.sleep(2.5)  # the folders' times settle, as on a board that was not just made
    env = dict(os.environ, LD_PRELOAD=no_flush) if no_flush else None
    times = {False: [], True: []}
    processor = {False: [], True: []}
    for _ in range(runs):
        for blind in (False, True):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            with open(os.devnull, "wb") as null:
                seconds, status = run_timed([kestrane], cwd=roots[blind], env=env,
                                            stdin=subprocess.DEVNULL, stdout=null, stderr=null)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if status != 0:
                sys.exit("kestrane ended with status %d on the case board" % status)
            times[blind].append(seconds)
            processor[blind].append(after.ru_utime + after.ru_stime
                                    - before.ru_utime - before.ru_stime)
    exact = statistics.median(times[False])
    blind = statistics.median(times[True])
    exact_cpu = statistics.median(processor[False])
    blind_cpu = statistics.median(processor[True])
    print()
    print("== %d areas of 5 lines%s: case-blind names %.3f s (processor %.3f s), exact names"
          " %.3f s (processor %.3f s), medians of %d"
          % (areas, ", fsync taken away" if no_flush else "", blind, blind_cpu, exact, exact_cpu,
             runs))
    print("  case-blind / exact      %6.2f   target <= %.2f   %s   (processor time %.2f)"
          % (blind / exact, CASE_BLIND_TARGET, verdict(blind / exact <= CASE_BLIND_TARGET),
             blind_cpu / exact_cpu))
    for root in roots.values():
        shutil.rmtree(root)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kestrane", required=True, help="the kestrane program to time")
    parser.add_argument("--peak-memory", required=True, help="the peak_memory program")
    parser.add_argument("--no-flush", help="a library for LD_PRELOAD that takes fsync away, to"
                        " time one more kestrane run without its flush (measuring only)")
    parser.add_argument("--dir", required=True, help="an empty folder for the boards")
    parser.add_argument("--lines", type=int, default=1_000_000, help="lines of the one big list")
    parser.add_argument("--areas", type=int, default=500, help="areas of the many-area board")
    parser.add_argument("--area-lines", type=int, default=2000, help="lines of each area's list")
    parser.add_argument("--runs", type=int, default=5, help="runs of each tool; the median counts")
    parser.add_argument("--scaling", default="1000,10000,100000,1000000,4000000",
                        help="the list sizes of the scaling, in lines, comma-separated")
    parser.add_argument("--chart", help="where to write the scaling chart (SVG)")
    parser.add_argument("--case-areas", type=int, default=20_000,
                        help="areas of the case-blind board")
    parser.add_argument("--case-runs", type=int, default=3,
                        help="runs on each case board (every run writes every area's list)")
    args = parser.parse_args()

    rng = random.Random(1991)
    print("generating the boards in %s ..." % args.dir, flush=True)
    big = Board(os.path.join(args.dir, "one-list"), "one list", 1, args.lines, rng)
    many = Board(os.path.join(args.dir, "many-areas"), "%d areas" % args.areas, args.areas,
                 args.area_lines, rng)
    measured = Measured(os.path.abspath(args.peak_memory), args.dir)
    kestrane = os.path.abspath(args.kestrane)
    floor = memory_floor(kestrane, measured, args.dir)
    for board in (big, many):
        bench_board(board, kestrane, measured, args.runs, args.dir,
                    os.path.abspath(args.no_flush) if args.no_flush else None, floor)
    shutil.rmtree(big.root)
    shutil.rmtree(many.root)
    sizes = [int(n) for n in args.scaling.split(",") if n]
    bench_scaling(sizes, kestrane, args.runs, args.dir, args.chart)
    bench_case_blind(args.case_areas, kestrane, args.case_runs, args.dir,
                     os.path.abspath(args.no_flush) if args.no_flush else None)


if __name__ == "__main__":
    main()
