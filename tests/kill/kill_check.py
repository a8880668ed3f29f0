#!/usr/bin/env python3
"""Kills mailsift with a signal at many points of a run and checks what it left.

With --signal TERM or HUP the signal is one the program catches: it ends the
run at its next console output or file operation, with 128 plus the signal's
number, and each screened spool file is answered whole or not at all.

A site with many screened spool files is copied afresh for every kill. The
binary runs in the copy and is sent the signal (SIGKILL unless --signal
names TERM or HUP) after a random delay spread over the measured length of a
whole run, both counted from its first console output, so that the slow start
of a launcher (wine for the Windows build) is left out; a start that the
launcher failed (the console does not begin with the program's banner), of
a run to be killed or of the run after it, is made again. A run that the signal
ends either dies of it or, where the program catches it, exits with 128 plus
its number. Then:
  - every spool file is still there byte for byte, or it is gone and every
    notice that answers it is in the outbound directory, whole; after a
    caught signal, a spool file that is there has none of its notices in the
    outbound directory, and when its notices were being written the console
    says "SPOOL/NAME not answered; kept for the next run"; after SIGKILL a
    spool file may be left claimed, as NAME.$MS, byte for byte and with
    every notice that answers it;
  - no notice is truncated: each new notice in the outbound directory is one
    of the notices a whole run writes, and has every line of the notice format;
  - the outbound directory holds nothing else: no file that is not a notice,
    such as a temporary name (with --allow-temporary, the temporary names of
    a run that died of the signal, "$NDN" + process id + "-" + serial +
    ".TMP", are counted but allowed: where the file system has no anonymous
    files a notice is written under such a name first, and only a caught
    signal gives the run the time to remove it);
  - the log is the old log followed by whole four-line records only, one for
    each new notice (after SIGKILL the last notice may lack its record);
  - files that are not the program's to change are unchanged;
  - a second run finishes the job: every spool file is gone, and every
    notice of every spool file is there: after a caught signal exactly as
    often as one whole run writes it (counted by content: no duplicate),
    after SIGKILL at least once (a kill between a file's notices and its
    deletion makes the next run answer it again).
With --read-ahead N the site also holds N screened files of 256 KiB or more,
with which the files after them are read ahead on threads; with
--in-parts K, K of the kills are made on a site that also holds a screened
file of 32 MiB or more, read in parts on threads. The stops that came while
such a file was in hand are counted, and each kind must have been stopped
at least once.
The messages come from the real-mail corpus (its spool files, cut by the
sizes its manifest gives). The summary line gives the kills made, the
truncated notices, the other files left in the outbound directory, the
torn log records, the answers taken back and the duplicates seen; any broken
rule, and a corpus that is missing or too small, fails the test (exit
status 1).
"""

import argparse
import collections
import os
import random
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CRLF = b"\r\n"
PAGE_SIZE = 4096
OLD_LOG = (b"Mon, 14 Dec 26 21:02:45\r\n MAILSIFT: incoming mail to FORMER was returned\r\n"
           b" (Notice sent to newsletter@shop.example)\r\n\r\n")
OLD_NOTICE = (b"SMF-70\r\nMCB-Type: 1\r\nTo: IN: hiker@trails.example\r\n"
              b"From: MBBS@gate.example.com {MBBS: Alice}\r\nSubject: Re: club\r\n\r\n"
              b"See you on Thursday.\r\n")
DEFAULT_BODY = [
    re.escape(b" "),
    re.escape(b"     NON-DELIVERY NOTICE"),
    re.escape(b"     -------------------"),
    re.escape(b" "),
    re.escape(b"The message you sent on:"),
    re.escape(b" "),
    rb".* to [A-Z0-9]+@bbs\.example\.com was undeliverable\.",
]
RECORD = re.compile(
    rb"[A-Z][a-z][a-z], [0-9]{1,2} [A-Z][a-z][a-z] [0-9]{2} [0-9]{1,2}:[0-9]{2}:[0-9]{2}\r\n"
    rb" MAILSIFT: incoming mail to ([^\r\n]*) was returned\r\n"
    rb" \(Notice sent to ([^\r\n]*)\)\r\n\r\n")


def split_corpus(corpus):
    """The messages of the real-mail corpus, cut by the sizes its manifest gives."""
    manifest = os.path.join(os.path.dirname(corpus.rstrip("/")), "manifest.tsv")
    if not os.path.isfile(manifest):
        sys.exit("kill test: no corpus manifest at %s" % manifest)
    sizes = {}
    with open(manifest, encoding="utf-8") as lines:
        next(lines)
        for line in lines:
            spool, index, _, _, size = line.rstrip("\n").split("\t")
            sizes.setdefault(spool, []).append((int(index), int(size)))
    messages = []
    for spool in sorted(sizes):
        path = os.path.join(corpus, spool)
        if not os.path.isfile(path):
            sys.exit("kill test: the corpus lacks the spool file %s" % path)
        with open(path, "rb") as f:
            data = f.read()
        at = 0
        for _, size in sorted(sizes[spool]):
            messages.append(data[at:at + size])
            at += size
    return messages


READ_AHEAD_FROM = 256 * 1024  # a screened file this large has the files after it read ahead
IN_PARTS_FROM = 32 << 20  # a file this large is read in parts


def large_file(messages, at, size):
    """Messages from `at` on, as many as make `size` bytes or more."""
    chunk, total = [], 0
    while total < size:
        message = messages[at % len(messages)]
        chunk.append(message)
        total += len(message)
        at += 1
    return b"".join(chunk)


def make_site(root, corpus, spool_files, rng, read_ahead=0, in_parts=False):
    """Writes the template site; returns the spool files by name."""
    messages = split_corpus(corpus)
    if len(messages) < spool_files * 3:
        sys.exit("kill test: %d messages in %s, %d wanted" % (len(messages), corpus,
                                                               spool_files * 3))
    os.makedirs(os.path.join(root, "SPOOL"))
    os.makedirs(os.path.join(root, "OUT"))
    os.makedirs(os.path.join(root, "PW"))
    users = ["USER%02d" % i for i in range(1, spool_files + read_ahead + 1)]
    if in_parts:
        users.append("USERPARTS")
    files = {
        "SPLITM.CFG": b"SPOOL/\r\n\r\ngate.example.com\r\n\r\n\r\nPW/\r\nbbs.example.com\r\n"
                      b"MAILSIFT.LOG\r\n",
        "UUBBOUT.CFG": b"OUT/\r\n",
        "PW/EXCEPT": b"".join(u.lower().encode() + CRLF for u in users),
        "PW/PASSWORD": b"sysop:x:Sysop:\r\nalice:x:Alice:\r\nkeeper:x:Keeper:\r\n",
        "MAILSIFT.LOG": OLD_LOG,
        "OUT/$NDN0005": OLD_NOTICE,
        "SPOOL/KEEPER": messages[0],  # known and not excluded: never touched
    }
    at = 0
    for user in users[:spool_files]:
        take = rng.randint(3, 7)
        chunk = [messages[(at + k) % len(messages)] for k in range(take)]
        at += take
        files["SPOOL/" + user] = b"".join(chunk)
    for user in users[spool_files:spool_files + read_ahead]:
        files["SPOOL/" + user] = large_file(messages, at, READ_AHEAD_FROM + 40 * 1024)
        at += rng.randint(50, 100)
    if in_parts:
        files["SPOOL/USERPARTS"] = large_file(messages, at, IN_PARTS_FROM + (1 << 20))
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return files


def run(command, site, timeout=120):
    return subprocess.run(command, cwd=site, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


# The program's first console bytes. A run whose console begins otherwise
# never started the program: its launcher failed (wine, now and then, loses
# its server's connection as a process starts, says "wine client error" and
# ends with 1). Such a start is made again, a few times at most.
BANNER = b"MAILSIFT "
MAX_LAUNCHER_FAILURES = 8


class Started:
    """A run started by start(): its process and, once it has ended, its
    console text (console() waits for the stream's end)."""

    def __init__(self, process, first):
        self.process = process
        self._text = [first]
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        self._text.append(self.process.stderr.read())

    def console(self):
        self._reader.join(timeout=10)
        return b"".join(self._text)


def start(command, site):
    """Starts a run and returns it once the program has written its first
    console byte; the rest of the console is read meanwhile."""
    process = subprocess.Popen(command, cwd=site, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return Started(process, process.stderr.read(1))


def read_tree(site):
    tree = {}
    for directory, _, names in os.walk(site):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                tree[os.path.relpath(path, site)] = f.read()
    return tree


NOTICE_NAME = re.compile(r"OUT/\$NDN[0-9]{4}")
TEMPORARY_NAME = re.compile(r"OUT/\$NDN[0-9]+-[0-9]+\.TMP")


def new_notices(tree):
    """The notices the gateway would send: "$NDN" and four digits, no
    extension (a temporary name a killed run left behind is none)."""
    return {p: b for p, b in sorted(tree.items())
            if NOTICE_NAME.fullmatch(p) and p != "OUT/$NDN0005"}


def parse_log(log, start=OLD_LOG):
    """The records after `start`, or None when the rest is not whole records."""
    if not log.startswith(start):
        return None
    records, at = [], len(start)
    while at < len(log):
        match = RECORD.match(log, at)
        if not match:
            return None
        records.append((match.group(1), match.group(2)))
        at = match.end()
    return records


def well_formed(notice):
    """Whether a notice holds every line of the format, ending in CR LF."""
    if not notice.endswith(CRLF):
        return False
    lines = notice[:-2].split(CRLF)
    head = [re.escape(b"SMF-70"), re.escape(b"MCB-Type: 1"), rb"To: IN: .*",
            re.escape(b"From: MBBS@gate.example.com {MBBS: Sysop}"),
            re.escape(b"Subject: Non-Delivery Notification"), b""]
    block = [b"", re.escape(b"Original message header follows:"), re.escape(b"----")]
    wanted = head + DEFAULT_BODY + block
    if len(lines) < len(wanted) + 1 or lines[-1] != b"":
        # The header copy holds at least its empty line: an envelope line
        # found in a message's body begins a message whose copy starts
        # after it.
        return False
    return all(re.fullmatch(p, line, re.S) for p, line in zip(wanted, lines))


class Reference:
    """What one whole run writes for the site."""

    def __init__(self, command, template, template_files, work):
        site = os.path.join(work, "reference")
        shutil.copytree(template, site)
        result = run(command, site)
        if result.returncode != 0:
            sys.exit("the reference run failed: %r" % result)
        tree = read_tree(site)
        if strays(tree):
            sys.exit("the reference run left %s, which is no notice" % ", ".join(strays(tree)))
        notices = new_notices(tree)
        records = parse_log(tree["MAILSIFT.LOG"])
        if records is None or len(records) != len(notices):
            sys.exit("the reference run left a log that does not match its notices")
        self.by_user = {}
        for (user, _), notice in zip(records, notices.values()):
            if not well_formed(notice):
                sys.exit("the reference run wrote a notice of the wrong form:\n%r" % notice)
            self.by_user.setdefault(user.decode(), set()).add(notice)
        users = [p[len("SPOOL/"):] for p in template_files if p.startswith("SPOOL/USER")]
        # A file of delivery reports and automatic replies only gets no notice.
        if not self.by_user:
            sys.exit("the reference run wrote no notice")
        for user in users:
            if os.path.exists(os.path.join(site, "SPOOL", user)):
                sys.exit("the reference run left SPOOL/%s" % user)
        self.all = set().union(*self.by_user.values())
        self.counts = collections.Counter(notices.values())
        self.notices = len(notices)
        self.console = result.stderr
        shutil.rmtree(site)


def strays(tree):
    """The files in the outbound directory that the gateway would not send."""
    return sorted(p for p in tree if p.startswith("OUT/") and not NOTICE_NAME.fullmatch(p))


def check_strays(tree, allow_temporary, problems, tag):
    """Reports every file in the outbound directory that is not a notice,
    but for the temporary names allowed; returns how many of each."""
    stray, temporary = 0, 0
    for path in strays(tree):
        if allow_temporary and TEMPORARY_NAME.fullmatch(path):
            temporary += 1
        else:
            stray += 1
            problems.append("%s: %s is no notice (%d bytes)" % (tag, path, len(tree[path])))
    return stray, temporary


def cut_at_a_page(log, died):
    """Whether a log whose last record is torn was cut by the kernel, not by
    the program: a write of a regular file that crosses a page boundary can
    end at that boundary when SIGKILL comes, which no program can prevent.
    The log then ends on a page boundary, and what precedes the torn record
    is whole records."""
    if not died or len(log) % PAGE_SIZE != 0:
        return False
    last = log.rfind(CRLF + CRLF)
    return last >= 0 and parse_log(log[:last + 4]) is not None


CLAIM_SUFFIX = ".$MS"


def in_hand(console):
    """The spool file the run had in hand when it stopped: the last one the
    console names in a progress row."""
    found = re.findall(rb"scanning SPOOL/([^\r\n]+)", console)
    return found[-1].decode() if found else None


def taken_back(console, user):
    """Whether the console says that the answer to `user`'s file, begun with
    its first notice, was taken back."""
    start = console.rfind(b" user " + user.encode() + b"@")
    if start < 0 or b" Creating NDN to: " not in console[start:]:
        return None  # no notice was begun
    return (b"SPOOL/" + user.encode() + b" not answered; kept for the next run\n") in console[start:]


class KillOutcome:
    """What check_after_kill saw."""

    def __init__(self):
        self.truncated = self.stray = self.temporary = self.page_cut = 0
        self.claimed = 0  # spool files left claimed (SIGKILL only)
        self.taken_back = 0  # answers taken back by a caught signal
        self.log = b""


def check_spool_files(tree, template_files, reference, present, problems, tag, died, console,
                      outcome):
    """Each screened spool file: there byte for byte, claimed (after
    SIGKILL), or gone; gone or claimed only with every notice that answers
    it, and there, after a caught signal, with none of them."""
    for path in tree:
        if not path.startswith("SPOOL/") or path in template_files:
            continue
        name = path[:-len(CLAIM_SUFFIX)]
        if (died and path.endswith(CLAIM_SUFFIX) and name in template_files and name not in tree
                and tree[path] == template_files[name]):
            outcome.claimed += 1
        else:
            problems.append("%s: %s is left in the spool directory" % (tag, path))
    for path in template_files:
        if not path.startswith("SPOOL/USER"):
            continue
        user = path[len("SPOOL/"):]
        wanted = reference.by_user.get(user, set())
        if path not in tree:
            if not wanted <= present:
                problems.append("%s: %s deleted without all its notices" % (tag, path))
        elif not died:
            if wanted & present:
                problems.append("%s: %s kept with %d of its notices" %
                                (tag, path, len(wanted & present)))
            said = taken_back(console, user)
            if said is False:
                problems.append("%s: %s kept without the line that says so" % (tag, path))
            outcome.taken_back += 1 if said else 0


def check_after_kill(site, template_files, reference, problems, tag, allow_temporary,
                     died=False, console=b""):
    tree = read_tree(site)
    outcome = KillOutcome()
    outcome.stray, outcome.temporary = check_strays(tree, allow_temporary, problems, tag)
    for path, data in template_files.items():
        if path == "MAILSIFT.LOG":
            continue
        if path not in tree:
            if not path.startswith("SPOOL/USER"):
                problems.append("%s: %s is gone" % (tag, path))
        elif tree[path] != data:
            problems.append("%s: %s was changed" % (tag, path))
    notices = new_notices(tree)
    present = set()
    for path, data in notices.items():
        if data in reference.all:
            present.add(data)
        elif any(n.startswith(data) for n in reference.all):
            outcome.truncated += 1
            problems.append("%s: %s is truncated (%d bytes)" % (tag, path, len(data)))
        else:
            problems.append("%s: %s is no notice of this site" % (tag, path))
    check_spool_files(tree, template_files, reference, present, problems, tag, died, console,
                      outcome)
    outcome.log = log = tree.get("MAILSIFT.LOG", b"")
    records = parse_log(log)
    # Only a killed run can leave the last notice without its record.
    allowed = (len(notices), len(notices) - 1) if died else (len(notices),)
    if not log.startswith(OLD_LOG):
        problems.append("%s: the old log records were lost" % tag)
    elif records is None:
        if cut_at_a_page(log, died):
            outcome.page_cut = 1
        else:
            problems.append("%s: the log holds a torn record" % tag)
    elif len(records) not in allowed:
        problems.append("%s: %d log records for %d notices" % (tag, len(records), len(notices)))
    return outcome


def check_after_rerun(site, result, reference, killed_log, problems, tag, left_before, exact):
    """Checks what the rerun left; returns how many notices were there more
    often than one whole run writes them (after a caught signal, a problem)."""
    if result.returncode != 0:
        problems.append("%s: the rerun ended with %d: %r; its console: %r"
                        % (tag, result.returncode, result.stdout, result.stderr[-400:]))
    tree = read_tree(site)
    for path in strays(tree):
        if path not in left_before:
            problems.append("%s: the rerun left %s, which is no notice" % (tag, path))
    left = [p for p in tree if p.startswith("SPOOL/USER")]
    if left:
        problems.append("%s: the rerun left %s" % (tag, ", ".join(sorted(left))))
    notices = new_notices(tree)
    present = collections.Counter(notices.values())
    for user, wanted in reference.by_user.items():
        missing = [n for n in wanted if present[n] == 0]
        if missing:
            problems.append("%s: mail to %s lost: %d of its notices missing" %
                            (tag, user, len(missing)))
    duplicates = sum(max(0, count - reference.counts[n]) for n, count in present.items())
    if exact and duplicates:
        problems.append("%s: %d notices there more often than one run writes them" %
                        (tag, duplicates))
    records = parse_log(tree.get("MAILSIFT.LOG", b""), killed_log)
    if records is None:
        problems.append("%s: the rerun did not add whole records to the log" % tag)
    elif exact and len(parse_log(tree["MAILSIFT.LOG"])) != len(notices):
        problems.append("%s: the log does not hold one record for each notice" % tag)
    return duplicates


class Template:
    """A site copied afresh for each kill, what one whole run writes for it
    and how long such a run takes."""

    def __init__(self, name, args, command, rng, work, read_ahead=0, in_parts=False, timings=5):
        self.path = os.path.join(work, name)
        os.makedirs(self.path)
        self.files = make_site(self.path, args.corpus, args.spool_files, rng, read_ahead,
                               in_parts)
        self.reference = Reference(command, self.path, self.files, work)
        durations = []
        for i in range(timings):
            site = os.path.join(work, "timing%d" % i)
            shutil.copytree(self.path, site)
            process = start(command, site).process
            begun = time.monotonic()
            process.wait()
            durations.append(time.monotonic() - begun)
            shutil.rmtree(site)
        self.duration = statistics.median(durations)


class Tally:
    """What the kills made and saw."""

    def __init__(self):
        self.kills = self.caught = self.finished = self.deleted = self.launcher_failures = 0
        self.truncated = self.stray = self.temporary = self.torn = self.page_cuts = 0
        self.claimed = self.taken_back = self.duplicates = 0
        self.stopped_in = collections.Counter()  # by the kind of file in hand
        self.problems = []


def kind_in_hand(console, template):
    """Which reading the file in hand at the stop had: in parts, with the
    files after it read ahead, or neither."""
    name = in_hand(console)
    size = len(template.files.get("SPOOL/%s" % name, b"")) if name else 0
    if size >= IN_PARTS_FROM:
        return "in parts"
    return "read ahead" if size >= READ_AHEAD_FROM else None


def kill_once(args, command, sent, template, rng, work, tally, tag):
    """Runs the template's site, stops it, checks it, reruns it and checks
    again; nothing more where the launcher never started the program."""
    site = os.path.join(work, "site")
    shutil.copytree(template.path, site)
    started = start(command, site)
    time.sleep(rng.uniform(0, template.duration))
    started.process.send_signal(sent)
    status = started.process.wait()
    died = status == -sent
    caught = status == 128 + sent
    # The console is waited for to its end only where it is needed: a
    # launcher's other processes (wine's server) may hold the stream open.
    console = started.console() if caught else b""
    if died or caught:
        tally.kills += 1
        tally.caught += 1 if caught else 0
        tally.deleted += sum(1 for p in template.files if p.startswith("SPOOL/USER")
                             and not os.path.exists(os.path.join(site, p)))
        if caught:
            tally.stopped_in[kind_in_hand(console, template)] += 1
    elif status == 0:
        tally.finished += 1  # it ended before the signal came
    elif args.launcher and not started.console().startswith(BANNER):
        # The program never ran, so the site is as it was: the kill is made again.
        tally.launcher_failures += 1
        shutil.rmtree(site)
        return
    else:
        tally.problems.append("%s: the run ended with %d; its console: %r"
                              % (tag, status, started.console()[-400:]))
    seen = []
    outcome = check_after_kill(site, template.files, template.reference, seen, tag,
                               args.allow_temporary and died, died, console)
    for name in ("truncated", "stray", "temporary", "claimed", "taken_back"):
        setattr(tally, name, getattr(tally, name) + getattr(outcome, name))
    tally.page_cuts += outcome.page_cut
    left = set(strays(read_tree(site)))
    tally.torn += sum(1 for problem in seen if problem.endswith(" torn record"))
    if seen and args.keep:
        shutil.copytree(site, os.path.join(args.keep, tag.replace(" ", "-")))
    tally.problems += seen
    rerun = run(command, site)
    while (args.launcher and rerun.returncode != 0 and not rerun.stderr.startswith(BANNER)
           and tally.launcher_failures <= MAX_LAUNCHER_FAILURES):
        tally.launcher_failures += 1  # the program never ran: the site is as it was
        rerun = run(command, site)
    tally.duplicates += check_after_rerun(site, rerun, template.reference, outcome.log,
                                          tally.problems, tag, left, exact=not died)
    shutil.rmtree(site)


def report(args, seed, template, tally):
    print("kill test: seed %d, SIG%s, %d spool files (%d read ahead%s), %d notices a run, "
          "run %.1f ms; %d kills made (%d caught by the program, %d more runs ended first), "
          "%.1f spool files deleted on average when killed, %d answers taken back, "
          "%d files left claimed, %d stops with a file read ahead in hand, %d with a file read "
          "in parts; %d truncated notices seen, %d other files left in the outbound directory "
          "(and %d temporary names allowed), %d torn log records seen (and %d cut by the "
          "kernel at a page boundary), %d duplicate notices after the reruns, %d problems in all"
          % (seed, args.signal, args.spool_files + args.read_ahead, args.read_ahead,
             ", one more read in parts in %d kills" % args.in_parts if args.in_parts else "",
             template.reference.notices, template.duration * 1000, tally.kills, tally.caught,
             tally.finished, tally.deleted / max(1, tally.kills), tally.taken_back,
             tally.claimed, tally.stopped_in["read ahead"], tally.stopped_in["in parts"],
             tally.truncated, tally.stray, tally.temporary, tally.torn, tally.page_cuts,
             tally.duplicates, len(tally.problems)))
    if tally.launcher_failures:
        print("  the launcher failed to start the program %d times, each start made again"
              % tally.launcher_failures)
    for problem in tally.problems[:40]:
        print("  " + problem)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--launcher", default="",
                        help="a command that runs the binary, such as wine")
    parser.add_argument("--kills", type=int, default=240)
    parser.add_argument("--signal", choices=["KILL", "TERM", "HUP"], default="KILL",
                        help="the signal sent (default KILL)")
    parser.add_argument("--allow-temporary", action="store_true",
                        help="allow the temporary names of a run that died of the signal")
    parser.add_argument("--spool-files", type=int, default=60)
    parser.add_argument("--read-ahead", type=int, default=0, metavar="N",
                        help="N more screened files of 256 KiB or more")
    parser.add_argument("--in-parts", type=int, default=0, metavar="K",
                        help="K of the kills on a site with a file of 32 MiB or more too")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--corpus", required=True, help="the real-mail spool directory")
    parser.add_argument("--dir", default=None,
                        help="where to make the sites (default /dev/shm, else $TMPDIR)")
    parser.add_argument("--keep", metavar="DIR", default=None,
                        help="copy each site that shows a problem, as the kill left it, to DIR")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    command = shlex.split(args.launcher) + [os.path.abspath(args.binary)]
    sent = getattr(signal, "SIG" + args.signal)

    # Memory-backed by default: the runs then take the same time on any
    # machine, and a kill lands in the program's work rather than mostly in
    # the disk's syncs. A kill of a process is no power loss, so what it
    # leaves is the same on any file system.
    place = args.dir
    if place is None and os.access("/dev/shm", os.W_OK):
        place = "/dev/shm"
    work = tempfile.mkdtemp(prefix="mailsift-kill-", dir=place)
    try:
        template = Template("template", args, command, rng, work, args.read_ahead)
        # The same messages and one file more, read in parts.
        with_parts = (Template("with-parts", args, command, random.Random(seed), work,
                               args.read_ahead, True, timings=2) if args.in_parts else None)
        tally = Tally()
        attempt = 0
        while tally.kills < args.kills and attempt < 3 * args.kills:
            use = with_parts if tally.kills < args.in_parts else template
            kill_once(args, command, sent, use, rng, work, tally, "kill %d" % attempt)
            attempt += 1
        if tally.launcher_failures > MAX_LAUNCHER_FAILURES:
            tally.problems.append("the launcher failed more than %d times" %
                                  MAX_LAUNCHER_FAILURES)
        for kind, wanted in (("read ahead", args.read_ahead), ("in parts", args.in_parts)):
            if wanted and tally.stopped_in[kind] == 0:
                tally.problems.append("no stop came with a file %s in hand" % kind)
        report(args, seed, template, tally)
        return 1 if tally.problems or tally.kills < args.kills else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
