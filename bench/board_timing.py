#!/usr/bin/env python3
"""Times Kestrane on generated boards beside GNU sort and a flushed copy of the same lists.

Two boards are made: one list of many lines, and many areas of a few thousand lines each. On each
board, every run restores the unsorted lists and flushes them to disk (untimed), then times one
of: kestrane with its output going to a file, kestrane on a pseudo-terminal (so the counter is
drawn), `LC_ALL=C sort --parallel=1 -o` on each list, `dd conv=fsync` copying each list, and the
same copy without the flush. The medians, their ratios and the peak memory are printed against
the targets. Only the standard library is used.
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

# Targets: the whole run at most half of GNU sort, at most 3 times the flushed copy, peak memory
# at most 1.5 times the largest list plus 16 bytes a line, the counter at most 20 % extra.
SORT_RATIO_TARGET = 0.5
COPY_RATIO_TARGET = 3.0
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
    counter_cost = med["terminal"] / med["plain"] - 1
    memory_target = (MEMORY_LIST_FACTOR * board.largest_bytes
                     + MEMORY_BYTES_PER_LINE * board.largest_lines)
    print("  kestrane / sort          %6.2f   target <= %.2f   %s"
          % (sort_ratio, SORT_RATIO_TARGET, verdict(sort_ratio <= SORT_RATIO_TARGET)))
    print("  kestrane / dd copy       %6.2f   target <= %.2f   %s"
          % (copy_ratio, COPY_RATIO_TARGET, verdict(copy_ratio <= COPY_RATIO_TARGET)))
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


if __name__ == "__main__":
    main()
