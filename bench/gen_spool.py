#!/usr/bin/env python3
"""Generate a large synthetic MAILSIFT spool set from the real corpus.

Usage:
    gen_spool.py OUT_DIR NFILES TOTAL_MB SEED [--corpus SPOOL_DIR] [--vary-from P]
                 [--pool N] [--rewrite-senders]

OUT_DIR gets NFILES spool files (upper-case names without extension, U0000001
...; a single file is named BIGUSER) holding together about TOTAL_MB
megabytes (10**6 bytes). Messages are drawn at random (with SEED, so a run is
repeatable) from the spool files of the corpus (default: the project's
real-mail corpus, tests/data/corpus/spool). Each drawn message gets a new
envelope line "From ADDRESS DATE" with an address from a pool of about
50,000 generated addresses and a random date; with probability P (default
0.5) the address in its first From: header line is replaced by the same
address, so that return addresses vary as well. Everything else of the
message is kept byte for byte (CR LF line ends, ">From " escapes).

--pool N           draw addresses from a pool of N (default 50000).
--rewrite-senders  put the drawn address into every From:, Sender: and
                   Errors-To: line of the message's own header (a From: line is
                   added when there is none), so that each message's return
                   address is the drawn one. With --pool 3 a spool file gives
                   about 3 notices (a few more where a header line elsewhere
                   holds "Errors-To:"): use this to time the program on 2,000
                   files, where one notice per distinct address per file would
                   pass the 9,999 notice numbers.

File sizes are skewed as in a real spool directory (log-normal weights:
many small files, a few large ones); every file gets at least one message.
python3 stdlib only; nothing is downloaded.
"""
import math
import os
import random
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CORPUS = os.path.join(HERE, "..", "tests", "data", "corpus", "spool")

SYLL = ["ka", "ri", "mo", "ta", "ne", "so", "lu", "vi", "da", "pe", "zo",
        "an", "el", "or", "us", "in", "ba", "ki", "me", "ro", "sa", "ti"]
TLDS = ["com", "org", "net", "edu", "de", "fr", "jp", "co.uk", "nl", "se",
        "it", "ca", "com.au", "ch", "at", "pl", "example"]
FROM_RE = re.compile(rb"^(From:[ \t]*)(.*)$", re.I)
SENDERS_RE = re.compile(rb"^((?:From|Sender|Errors-To):[ \t]*)(.*)$", re.I)


def load_messages(spool_dir):
    msgs = []
    for name in sorted(os.listdir(spool_dir)):
        path = os.path.join(spool_dir, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        # the corpus writes every message as: envelope CRLF ... CRLF CRLF
        parts = data.split(b"\r\n\r\nFrom ")
        for i, p in enumerate(parts):
            if i > 0:
                p = b"From " + p
            if i < len(parts) - 1:
                p = p + b"\r\n\r\n"
            nl = p.find(b"\r\n")
            if nl < 0:
                continue
            msgs.append(p[nl + 2:])        # the message without its envelope
    return msgs


def make_addresses(rng, n):
    hosts = []
    for _ in range(max(50, n // 10)):
        w = "".join(rng.choice(SYLL) for _ in range(rng.randint(2, 4)))
        sub = rng.choice(["", "", "mail.", "mx.", "lists.", "smtp.", "bbs."])
        hosts.append(sub + w + "." + rng.choice(TLDS))
    addrs = set()
    while len(addrs) < n:
        local = "".join(rng.choice(SYLL) for _ in range(rng.randint(1, 4)))
        if rng.random() < 0.3:
            local += str(rng.randint(1, 999))
        if rng.random() < 0.15:
            local += "." + "".join(rng.choice(SYLL) for _ in range(2))
        addrs.add(local + "@" + rng.choice(hosts))
    return sorted(addrs)


def replace_from(msg, addr, every=False):
    """Replace the address of the first From: header line (header only);
    with every=True that of every From:, Sender: and Errors-To: line, adding a
    From: line when the header has none."""
    end = msg.find(b"\r\n\r\n")
    head = msg if end < 0 else msg[:end]
    lines = head.split(b"\r\n")
    a = addr.encode()
    rx = SENDERS_RE if every else FROM_RE
    seen_from = False
    for i, l in enumerate(lines):
        m = rx.match(l)
        if m:
            v = m.group(2)
            if b"<" in v and b">" in v:
                v = re.sub(rb"<[^<>]*>", b"<" + a + b">", v, count=1)
            else:
                v = a
            if every:                      # "From:x" -> "From: x" (the header reader needs the blank)
                lines[i] = m.group(1).rstrip(b" \t") + b" " + v
            else:
                lines[i] = m.group(1) + v
            seen_from = True
            if not every:
                break
    if every and not seen_from:
        lines.append(b"From: " + a)
    new_head = b"\r\n".join(lines)
    return new_head if end < 0 else new_head + msg[end:]


def main(argv):
    args = list(argv[1:])
    corpus, vary, pool, every = DEFAULT_CORPUS, 0.5, 50000, False
    if "--rewrite-senders" in args:
        every = True
        args.remove("--rewrite-senders")
    if "--pool" in args:
        i = args.index("--pool")
        pool = int(args[i + 1])
        del args[i:i + 2]
    if "--corpus" in args:
        i = args.index("--corpus")
        corpus = args[i + 1]
        del args[i:i + 2]
    if "--vary-from" in args:
        i = args.index("--vary-from")
        vary = float(args[i + 1])
        del args[i:i + 2]
    if len(args) != 4:
        sys.stderr.write(__doc__)
        return 2
    out, nfiles, total_mb, seed = args[0], int(args[1]), float(args[2]), int(args[3])
    rng = random.Random(seed)
    msgs = load_messages(corpus)
    if not msgs:
        sys.stderr.write("no messages in %s\n" % corpus)
        return 1
    addrs = make_addresses(rng, pool)
    total = int(total_mb * 1e6)
    weights = [rng.lognormvariate(0.0, 1.2) for _ in range(nfiles)]
    wsum = sum(weights)
    targets = [max(1, int(total * w / wsum)) for w in weights]
    os.makedirs(out, exist_ok=True)
    t0 = 946684800                       # 2000-01-01
    span = 24 * 365 * 86400
    written = nmsg = 0
    for i, target in enumerate(targets):
        name = "BIGUSER" if nfiles == 1 else "U%07d" % (i + 1)
        size = 0
        chunks = []
        with open(os.path.join(out, name), "wb") as f:
            while size < target or size == 0:
                m = rng.choice(msgs)
                a = rng.choice(addrs)
                if every:
                    m = replace_from(m, a, every=True)
                elif vary > 0 and rng.random() < vary:
                    m = replace_from(m, a)
                env = ("From %s %s\r\n" % (
                    a, time.asctime(time.gmtime(t0 + rng.randrange(span))))
                       ).encode()
                chunks.append(env)
                chunks.append(m)
                size += len(env) + len(m)
                nmsg += 1
                if len(chunks) >= 2048:
                    f.write(b"".join(chunks))
                    chunks = []
            f.write(b"".join(chunks))
        written += size
    sys.stderr.write("%s: %d files, %d messages, %d bytes (%.1f MB)\n" % (
        out, nfiles, nmsg, written, written / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
