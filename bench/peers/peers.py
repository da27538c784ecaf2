#!/usr/bin/env python3
"""The command line as whole processes, side by side with calcurse and remind.

Every case runs as a process of its own, the three programs interleaved round by round, so that
the machine's slow spells fall on all of them alike; the table gives the median time of each and
the ratio to the peer, and the peak resident size where it is asked. The events are generated
once per size (the five kinds of the program, each with a notice) as one iCalendar file, which
velmorin and calcurse import, and as the same reminders in remind's own language.

    bench/peers/run [--sizes 10000,100000] [--rounds 7] [--smoke]
"""

import argparse
import collections
import datetime
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WEEKDAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
REMIND_WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
REMIND_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
                 "Dec"]


def generated_events(count, today, seed=22):
    """count events as (kind, date, hour, minute, text), spread over the year around today."""
    rng = random.Random(seed)
    events = []
    for i in range(count):
        kind = i % 5
        # A recurring event starts in the past: the peers begin its rule at its start, the program
        # keeps the rule alone.
        days = rng.randrange(-180, 180) if kind == 0 else rng.randrange(-360, -1)
        day = today + datetime.timedelta(days=days)
        hour, minute = rng.randrange(7, 22), rng.randrange(0, 60, 5)
        if kind == 3:  # the n-th weekday of the month
            day = day.replace(day=rng.randrange(1, 29))
        if kind == 2 or kind == 4:  # a day of the month every month or year
            day = day.replace(day=rng.randrange(1, 29))
        events.append((kind, day, hour, minute, "Event %d of the benchmark" % i))
    return events


def icalendar_of(events):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//velmorin//bench//EN"]
    for number, (kind, day, hour, minute, text) in enumerate(events):
        lines += ["BEGIN:VEVENT", "UID:bench-%d@velmorin" % number, "DTSTAMP:20260101T000000Z",
                  "DTSTART:%s" % day.strftime("%Y%m%d") + "T%02d%02d00" % (hour, minute),
                  "SUMMARY:%s" % text]
        if kind == 1:
            lines.append("RRULE:FREQ=WEEKLY;BYDAY=%s" % WEEKDAYS[day.weekday()])
        elif kind == 2:
            lines.append("RRULE:FREQ=MONTHLY;BYMONTHDAY=%d" % day.day)
        elif kind == 3:
            nth = (day.day - 1) // 7 + 1
            lines.append("RRULE:FREQ=MONTHLY;BYDAY=%d%s" % (nth, WEEKDAYS[day.weekday()]))
        elif kind == 4:
            lines.append("RRULE:FREQ=YEARLY;BYMONTH=%d;BYMONTHDAY=%d" % (day.month, day.day))
        lines += ["BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:%s" % text,
                  "TRIGGER:-PT15M", "END:VALARM", "END:VEVENT"]
    lines.append("END:VCALENDAR")
    return "\r\n".join(lines) + "\r\n"


def remind_of(events):
    lines = []
    for kind, day, hour, minute, text in events:
        at = "AT %02d:%02d +15" % (hour, minute)
        if kind == 0:
            when = "%d %s %d" % (day.day, REMIND_MONTHS[day.month - 1], day.year)
        elif kind == 1:
            when = "%s FROM %d %s %d" % (REMIND_WEEKDAYS[day.weekday()], day.day,
                                          REMIND_MONTHS[day.month - 1], day.year)
        elif kind == 2:
            when = "%d FROM %d %s %d" % (day.day, day.day, REMIND_MONTHS[day.month - 1],
                                          day.year)
        elif kind == 3:
            first = (day.day - 1) // 7 * 7 + 1
            when = "%s %d FROM %d %s %d" % (REMIND_WEEKDAYS[day.weekday()], first, day.day,
                                             REMIND_MONTHS[day.month - 1], day.year)
        else:
            when = "%d %s FROM %d %s %d" % (day.day, REMIND_MONTHS[day.month - 1], day.day,
                                             REMIND_MONTHS[day.month - 1], day.year)
        lines.append("REM %s %s MSG %s" % (when, at, text))
    return "\n".join(lines) + "\n"


def occurrences_per_day(size):
    """{day: (velmorin's, calcurse's, remind's)} occurrences of the whole days that the three
    listings cover alike: from tomorrow for seven days."""
    def listing(command):
        return subprocess.run(command, env=size.env(size.home), capture_output=True, text=True,
                              check=True).stdout
    ours = collections.Counter()
    for line in listing([size.velmorin, "--agenda", "8"]).splitlines():
        if line.startswith(" ") or not line.strip():
            continue
        ours[line.split()[1]] += 1
    theirs = collections.Counter()
    day = None
    for line in listing(["calcurse", "-D", size.calcurse, "-Q", "--days", "9"]).splitlines():
        match = re.match(r"(\d\d)/(\d\d)/(\d\d):", line)
        if match:
            day = "20%s-%s-%s" % (match.group(3), match.group(1), match.group(2))
        elif line.startswith((" - ", " * ")):
            theirs[day] += 1
    reminded = collections.Counter(line.split()[0].replace("/", "-")
                                   for line in listing(["remind", "-s+2", size.rem]).splitlines())
    today = datetime.date.today()
    days = [(today + datetime.timedelta(days=n)).isoformat() for n in range(1, 8)]
    return {day: (ours[day], theirs[day], reminded[day]) for day in days}


def run(command, env, stdout=subprocess.DEVNULL):
    """(seconds, peak resident KiB, exit status) of one process. GNU time reports the peak: the
    child of this script would count the script's own pages from before its exec."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                                 env=env, stdout=stdout, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        return elapsed, int(peak.read().split()[-1]), status


def start_xvfb():
    """A private display for the window case: (the server's process, its display name)."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=[write], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as announced:
        number = announced.readline().strip()
    return server, ":" + number


class Size:
    """The files of one size: velmorin's HOME with its store, calcurse's data folder, remind's file."""

    def __init__(self, work, count, velmorin, display):
        self.count = count
        self.display = display
        self.firstmap = os.path.join(os.path.dirname(velmorin), "bench", "firstmap")
        self.emptywindow = os.path.join(os.path.dirname(velmorin), "bench", "emptywindow")
        self.root = os.path.join(work, str(count))
        os.makedirs(self.root)
        today = datetime.date.today()
        events = generated_events(count, today)
        self.ics = os.path.join(self.root, "events.ics")
        with open(self.ics, "w", encoding="utf-8") as out:
            out.write(icalendar_of(events))
        self.rem = os.path.join(self.root, "events.rem")
        with open(self.rem, "w", encoding="utf-8") as out:
            out.write(remind_of(events))
        self.home = self.fresh_home("home")
        self.calcurse = self.fresh_calcurse("calcurse")
        self.velmorin = velmorin
        imported = run([velmorin, "--import", self.ics], self.env(self.home))
        calcursed = run(["calcurse", "-q", "-D", self.calcurse, "-i", self.ics], self.env(self.home))
        if imported[2] != 0 or calcursed[2] != 0:
            sys.exit("peers: the stores of %d events could not be made" % count)

    def fresh_home(self, name):
        home = tempfile.mkdtemp(prefix=name + "-", dir=self.root)
        return home

    def fresh_calcurse(self, name):
        folder = tempfile.mkdtemp(prefix=name + "-", dir=self.root)
        with open(os.path.join(folder, "conf"), "w") as conf:
            conf.write("")
        return folder

    def env(self, home, display=False):
        env = dict(os.environ, HOME=home, LC_ALL="C.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        if display:
            env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        return env


def cases(size):
    """The cases of one size: name, then (program, make command, needs a fresh target) each."""
    home_env = size.env(size.home)
    velmorin = size.velmorin

    def velmorin_import():
        home = size.fresh_home("import")
        return [velmorin, "--import", size.ics], size.env(home)

    def calcurse_import():
        folder = size.fresh_calcurse("import")
        return ["calcurse", "-q", "-D", folder, "-i", size.ics], home_env

    window = [
        ("exec to a mapped main window", [
            ("velmorin", lambda: ([size.firstmap, velmorin], size.env(size.home, display=True))),
            ("empty QWidget program", lambda: ([size.firstmap, size.emptywindow],
                                               size.env(size.home, display=True))),
        ]),
    ] if size.display else []
    return window + [
        ("--agenda 8", [
            ("velmorin", lambda: ([velmorin, "--agenda", "8"], home_env)),
            ("calcurse", lambda: (["calcurse", "-D", size.calcurse, "-Q", "--days", "8"],
                                  home_env)),
            # remind lists whole weeks; one week is less work than the eight days of the others.
            ("remind", lambda: (["remind", "-s+1", size.rem], home_env)),
        ]),
        ("--export -", [
            ("velmorin", lambda: ([velmorin, "--export", "-"], home_env)),
            ("calcurse", lambda: (["calcurse", "-D", size.calcurse, "--export"], home_env)),
        ]),
        ("--import into an empty store", [
            ("velmorin", velmorin_import),
            ("calcurse", calcurse_import),
        ]),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velmorin", default="build/velmorin")
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--smoke", action="store_true",
                        help="one round of 100 events: the cases still run, nothing is judged")
    args = parser.parse_args()
    for program in ("calcurse", "remind"):
        if not shutil.which(program):
            sys.exit("peers: %s is not installed (apt-get install %s)" % (program, program))
    velmorin = os.path.abspath(args.velmorin)
    sizes = [100] if args.smoke else [int(n) for n in args.sizes.split(",")]
    rounds = 1 if args.smoke else args.rounds

    work = tempfile.mkdtemp(prefix="velmorin-peers-")
    xvfb = start_xvfb() if shutil.which("Xvfb") else None
    display = xvfb[1] if xvfb else None
    try:
        print("| case | events | program | median s | peak RSS MiB | ratio to velmorin |")
        print("|---|---|---|---|---|---|")
        for count in sizes:
            size = Size(work, count, velmorin, display)
            counts = occurrences_per_day(size)
            same = all(len(set(three)) == 1 for three in counts.values())
            print("| occurrences listed, tomorrow and the six days after | %d | %s | | | |" % (
                count, "the same in all three" if same else "DIFFERENT: %s" % counts))
            if not same:
                sys.exit("peers: the agendas list different occurrences; the times would compare "
                         "unlike work")
            for name, programs in cases(size):
                times = {program: [] for program, _ in programs}
                peaks = {program: 0 for program, _ in programs}
                for _ in range(rounds):
                    for program, make in programs:
                        command, env = make()
                        elapsed, peak, status = run(command, env)
                        if status != 0:
                            sys.exit("peers: %s exited %d" % (" ".join(command), status))
                        times[program].append(elapsed)
                        peaks[program] = max(peaks[program], peak)
                ours = statistics.median(times["velmorin"])
                for program, _ in programs:
                    median = statistics.median(times[program])
                    print("| %s | %d | %s | %.4f | %.1f | %.2f |" % (
                        name, count, program, median, peaks[program] / 1024, median / ours))
    finally:
        if xvfb:
            xvfb[0].terminate()
            xvfb[0].wait()
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
