#!/usr/bin/env python3
"""Renders message files the way the mail decoder summarises it, decoding it with Python's
email package: the headers the summary keeps, each text part's text and each attachment's name,
type, size and SHA-256 digest. Each file named on the command line gets its rendering followed by
a NUL byte. The mail decoder's test compares the two renderings."""
import hashlib
import sys
from email import message_from_bytes, policy
from email.header import decode_header, make_header

HEADERS = [
    ("from", "From"), ("sender", "Sender"), ("to", "To"), ("cc", "Cc"),
    ("reply-to", "Reply-To"), ("subject", "Subject"), ("in-reply-to", "In-Reply-To"),
    ("references", "References"), ("list-unsubscribe", "List-Unsubscribe"),
    ("list-id", "List-Id"), ("x-priority", "X-Priority"), ("importance", "Importance"),
    ("priority", "Priority"),
]


def header_text(value):
    return str(make_header(decode_header(value))).strip()


def render(data):
    message = message_from_bytes(data, policy=policy.compat32)
    out = []
    for key, display in HEADERS:
        values = [header_text(v) for v in message.get_all(key, [])]
        values = [v for v in values if v]
        if values:
            out.append(f"{display}: {', '.join(values)}\n")
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        payload = part.get_payload(decode=True) or b""
        if name is not None or part.get_content_disposition() == "attachment" \
                or part.get_content_maintype() != "text":
            size = "1 byte" if len(payload) == 1 else f"{len(payload)} bytes"
            digest = hashlib.sha256(payload).hexdigest()
            out.append(f"attachment {name or 'unnamed'} ({part.get_content_type()}, {size}, "
                       f"sha256:{digest})\n")
            continue
        text = payload.decode(part.get_content_charset("utf-8")).replace("\r\n", "\n")
        out.append(f"part {part.get_content_type()}\n")
        text = text.rstrip("\n")
        if text:
            out.append(text + "\n")
    return "".join(out)


if __name__ == "__main__":
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            sys.stdout.write(render(f.read()) + "\0")
