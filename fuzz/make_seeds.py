#!/usr/bin/env python3
"""Writes the small seed inputs of fuzz/corpus/<target>/ (run from anywhere).

The seeds are checked in; this script only shows how they were made and
remakes them. Each line-reader and header-reader seed starts with the byte
that picks the reader's buffer size (see fuzz_input.h).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def message(envelope, header, body):
    text = b"From " + envelope + b"\r\n"
    text += b"".join(line + b"\r\n" for line in header) + b"\r\n"
    return text + b"".join(line + b"\r\n" for line in body) + b"\r\n"


SEEDS = {
    "line_reader": {
        "empty": b"\x08",
        "three-letters": b"\x08abc",
        "crlf": b"\x08abc\r\n",
        "two-lines": b"\x08abc\r\n\r\n",
        "cr-lf-lf": b"\x08\r\n\n",
        "lone-cr": b"\x02a\rb\rc",
        "lone-lf": b"\x02a\nb\n\nc",
        "mixed-line-ends": b"\x03a\rb\nc\r\nd\n\re\r\r\n",
        "long-line-lf": b"\x08" + b"x" * 300 + b"\nnext\n",
        "long-line": b"\x08" + b"x" * 300 + b"\r\nnext\r\n",
        "ctrl-z": b"\x08ab\x1acd\r\n",
        "ctrl-z-closing": b"\x03ab\r\n\x1a\x1a\x1a",
        "crlf-across-blocks": b"\x03abc\r\nd\r\n",
        "long-line-across-blocks": b"\x05" + b"y" * 260 + b"\x1a\r\n",
    },
    "next_word": {
        "reply-to": b"  Reply-To: someone",
        "comma": b"a,b",
        "comma-blank": b"a, b",
        "equals": b"abuse=root",
        "leading-comma": b",x y",
        "equals-run": b"==x",
        "brace": b"ab{cd ef",
        "tabs": b"\tx\ty",
        "empty": b"",
        "separators": b" \t ",
        "one": b"q",
        "control": b"\x01a\x7fb c",
    },
    "extract_address": {
        "angle": b"From: Pat Doyle <pat@mail.fenway.example>",
        "comment": b"From: friend@old.example (An old friend)",
        "reversed": b"From: >x< y",
        "unclosed": b"From: <a@b.example",
        "empty-angle": b"Sender: <>",
        "errors-to": b"X-Errors-To:   bounces@shop.example",
        "lf-inside": b"From: <a\nb@c.example>",
    },
    "replace_placeholder": {
        "default-line": b"JSMITH@bbs.example.com\\ %D to %A was undeliverable.\x01",
        "date": b"Mon, 21 Dec 2026 08:10:41 +0100\\ Your message of %d\x00",
        "twice": b"x@y\\ %A and %A\x01",
        "none": b"x@y\\ no placeholder here\x01",
        "long": b"v" * 40 + b"\\ " + b"w" * 240 + b"%A" + b"z" * 20 + b"\x01",
    },
    "header_reader": {
        "empty": b"\x0b",
        "one-message": b"\x0b" + message(b"a@b.example Mon Dec 21 08:14:02 2026",
                                         [b"From: A <a@b.example>", b"Date: Mon, 21 Dec 2026"],
                                         [b"Hello."]),
        "choice": b"\x08" + message(b"env@x.example date",
                                    [b"Sender: s@x.example", b"From: f@x.example",
                                     b"Errors-To: e@x.example", b"Reply-To: r@x.example"],
                                    [b"From the body, not a message", b"From x@y.z later"])
                  + message(b"E@X.EXAMPLE again", [b"Subject: same address"], [b"b"]),
        "open-header": b"\x0b" + b"From a@b.example\r\nSubject: no end\r\n",
        "empty-first": b"\x0b\r\n" + message(b"a@b.example d", [b"Date: one", b"Date: two"], []),
        "long-header-line": b"\x04" + message(b"a@b.example d", [b"X-Long: " + b"q" * 300],
                                              [b"\x1a tail"]),
        "lone-lf": b"\x0bFrom a@b.example\nFrom: b@c.example\n\nbody\nFrom c@d.example\n\n",
        "mixed-line-ends": b"\x04From a@b.example\rFrom: b@c.example\n\r\nbody\rFrom c@d.example"
                           b"\n\rx\n",
        "automatic": b"\x0b" + message(b"<> Mon", [b"From: a@b.example"], [b"report"])
                     + message(b"MAILER-DAEMON@b.example d", [b"From: a@b.example"], [b"r"])
                     + message(b"a@b.example d", [b"Return-Path: < >", b"Auto-Submitted:",
                                                  b"\tno"], [b"b"])
                     + message(b"a@b.example d", [b"Auto-Submitted: auto-replied"], [b"away"])
                     + message(b"a@b.example d", [b"From: System <mailer-daemon@b.example>"],
                               [b"b"]),
        "report": b"\x0b" + message(b"a@b.example d", [b"content-type: Multipart/Report;",
                                                      b"\treport-type=delivery-status"], [b"r"])
                  + message(b"b@c.example d", [b"Content-Type:", b"  multipart/", b" report"],
                            [b"r"])
                  + message(b"c@d.example d", [b"Content-Type: multipart/mixed"],
                            [b"Content-Type: multipart/report"]),
        "beside-the-chain": b"\x0b" + message(
            b"a@b.example d",
            [b"Auto-Submitted: auto-replied (in-reply-to: <123@example.net>)"], [b"away"])
            + message(b"b@c.example d", [b"Content-Type: text/plain (errors-to: e@c.example)"],
                      [b"b"]),
        "envelope-last": b"\x0b" + message(b"a@b.example d", [b"Date: one"], [b"b"])
                         + b"From c@d.example Mon",
    },
}


def main():
    for target, seeds in SEEDS.items():
        directory = os.path.join(HERE, "corpus", target)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
