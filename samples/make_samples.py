#!/usr/bin/env python3
"""Writes the sample mail store under samples/store: a folder tree of .eml files.

The messages are small and made up; their attachments cover the encodings and
naming cases a real store holds. Run again to rewrite the store exactly (the
output depends on nothing but this file).
"""
import base64
import os
import quopri
import shutil
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STORE = os.path.join(HERE, "store")


def payload(name, size):
    """Deterministic bytes for an attachment: readable text for .txt/.csv, else binary."""
    seed = zlib.crc32(name.encode())
    if name.lower().endswith((".txt", ".csv", ".md")):
        line = f"{name}: sample line {seed % 1000}\r\n".encode()
        return (line * (size // len(line) + 1))[:size]
    out = bytearray()
    x = seed or 1
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def b64(data):
    s = base64.b64encode(data).decode()
    return "\r\n".join(s[i:i + 76] for i in range(0, len(s), 76))


def uuencode(name, data):
    lines = [f"begin 644 {name}"]
    for i in range(0, len(data), 45):
        chunk = data[i:i + 45]
        enc = chr(32 + len(chunk))
        padded = chunk + b"\0" * (-len(chunk) % 3)
        for j in range(0, len(padded), 3):
            a, b, c = padded[j:j + 3]
            for v in ((a >> 2), ((a & 3) << 4) | (b >> 4), ((b & 15) << 2) | (c >> 6), c & 63):
                enc += chr(96 if v == 0 else 32 + v)
        lines.append(enc)
    lines += ["`", "end"]
    return "\r\n".join(lines)


class Msg:
    counter = 0

    def __init__(self, subject, sender="Ann Example <ann@example.org>", to="bob@example.net", day=1):
        Msg.counter += 1
        self.n = Msg.counter
        self.headers = [
            f"From: {sender}",
            f"To: {to}",
            f"Subject: {subject}",
            f"Date: Mon, {day:02d} Mar 2010 10:{self.n % 60:02d}:00 +0100",
            f"Message-ID: <sample{self.n}@velmora.example>",
        ]

    def text(self, body):
        return "\r\n".join(self.headers + ["MIME-Version: 1.0", "Content-Type: text/plain; charset=us-ascii", "", body, ""])

    def raw(self, body):
        return "\r\n".join(self.headers + ["", body, ""])

    def mixed(self, parts, boundary=None, extra_headers=()):
        boundary = boundary or f"=_sample_{self.n}"
        lines = self.headers + list(extra_headers) + [
            "MIME-Version: 1.0",
            f'Content-Type: multipart/mixed; boundary="{boundary}"',
            "",
            "This is a multi-part message in MIME format.",
        ]
        for p in parts:
            lines += [f"--{boundary}", p]
        lines += [f"--{boundary}--", ""]
        return "\r\n".join(lines)


def text_part(body, subtype="plain"):
    return f"Content-Type: text/{subtype}; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n{body}"


def b64_part(name, data, ctype="application/octet-stream", header_name=None, disposition="attachment"):
    hn = header_name or f'"{name}"'
    return (f"Content-Type: {ctype}; name={hn}\r\nContent-Transfer-Encoding: base64\r\n"
            f"Content-Disposition: {disposition}; filename={hn}\r\n\r\n{b64(data)}")


def qp_part(name, data, ctype="text/plain"):
    body = quopri.encodestring(data).decode().replace("\n", "\r\n")
    return (f'Content-Type: {ctype}; charset=iso-8859-1; name="{name}"\r\n'
            f"Content-Transfer-Encoding: quoted-printable\r\n"
            f'Content-Disposition: attachment; filename="{name}"\r\n\r\n{body}')


def write(folder, name, text):
    path = os.path.join(STORE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "w", newline="") as f:
        f.write(text)


def build():
    shutil.rmtree(STORE, ignore_errors=True)
    inbox, work, proj, arch, sent = "Inbox", "Inbox/Work", "Inbox/Work/Projects", "Archive/2009", "Sent Items"

    # Inbox: the common cases.
    for i, (fname, size, ctype) in enumerate([
        ("report.pdf", 24000, "application/pdf"),
        ("photo.jpg", 18000, "image/jpeg"),
        ("notes.txt", 900, "text/plain"),
        ("budget.xls", 12000, "application/vnd.ms-excel"),
    ]):
        m = Msg(f"Attachment {fname}", day=i + 1)
        write(inbox, f"{m.n:03d}.eml", m.mixed([text_part(f"Please find {fname} attached."),
                                               b64_part(fname, payload(fname, size), ctype)]))

    m = Msg("Two pictures")
    write(inbox, f"{m.n:03d}.eml", m.mixed([text_part("Two images."),
                                           b64_part("beach.png", payload("beach.png", 5000), "image/png"),
                                           b64_part("sunset.gif", payload("sunset.gif", 3000), "image/gif")]))

    m = Msg("Quoted-printable text file")
    write(inbox, f"{m.n:03d}.eml", m.mixed([text_part("Minutes attached."),
                                           qp_part("minutes.txt", "Caf\xe9 meeting = 10:00\r\nLong line ".encode("latin-1") + b"x" * 120 + b"\r\n")]))

    m = Msg("Old-style uuencoded file")
    write(inbox, f"{m.n:03d}.eml", m.raw("Here is the file the old way.\r\n\r\n" + uuencode("legacy.zip", payload("legacy.zip", 2000)) + "\r\n"))

    m = Msg("Plain text only, no attachment")
    write(inbox, f"{m.n:03d}.eml", m.text("Nothing to extract here.\r\n"))

    m = Msg("Encoded-word name")
    write(inbox, f"{m.n:03d}.eml", m.mixed([text_part("Invoice."),
                                           b64_part("Rechnung März.pdf", payload("rechnung.pdf", 7000), "application/pdf",
                                                    header_name='"=?iso-8859-1?Q?Rechnung_M=E4rz.pdf?="')]))

    m = Msg("RFC 2231 name")
    write(inbox, f"{m.n:03d}.eml", m.mixed([text_part("Contract."),
                                           "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
                                           "Content-Disposition: attachment;\r\n filename*=iso-8859-1''Vertr%E4ge%202010.pdf\r\n\r\n"
                                           + b64(payload("vertraege.pdf", 6000))]))

    m = Msg("Name without extension")
    write(inbox, f"{m.n:03d}.eml", m.mixed([text_part("See README."),
                                           b64_part("README", payload("README.txt", 700), "text/plain")]))

    m = Msg("A link to a file")
    write(inbox, f"{m.n:03d}.eml", m.mixed([
        text_part("The full brochure is at http://127.0.0.1:9/brochure.pdf for download.\r\n"),
        text_part('<html><body><a href="http://127.0.0.1:9/catalogue.zip">catalogue</a></body></html>', "html")]))

    m = Msg("Blocked program")
    write(inbox, f"{m.n:03d}.eml", m.mixed([text_part("Run this."),
                                           b64_part("setup.exe", payload("setup.exe", 4000), "application/x-msdownload")]))

    # Inbox/Work: duplicates and nesting.
    for i in range(3):
        m = Msg(f"Scan {i + 1}", sender="Scanner <scanner@example.org>", day=10 + i)
        write(work, f"{m.n:03d}.eml", m.mixed([text_part("Scanned document."),
                                              b64_part("scan.pdf", payload(f"scan{i}.pdf", 9000 + i), "application/pdf")]))

    m = Msg("Nested multiparts with an inline image")
    inner_b, alt_b = f"=_rel_{m.n}", f"=_alt_{m.n}"
    related = (f'Content-Type: multipart/related; boundary="{inner_b}"\r\n\r\n'
               f"--{inner_b}\r\n"
               f'Content-Type: multipart/alternative; boundary="{alt_b}"\r\n\r\n'
               f"--{alt_b}\r\n{text_part('Logo below.')}\r\n"
               f"--{alt_b}\r\n{text_part('<html><body><img src=cid:logo1></body></html>', 'html')}\r\n"
               f"--{alt_b}--\r\n"
               f"--{inner_b}\r\n"
               f"Content-Type: image/png; name=\"logo.png\"\r\nContent-Transfer-Encoding: base64\r\n"
               f"Content-ID: <logo1>\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n\r\n{b64(payload('logo.png', 1500))}\r\n"
               f"--{inner_b}--")
    write(work, f"{m.n:03d}.eml", m.mixed([related, b64_part("plan.docx", payload("plan.docx", 8000),
                                                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document")]))

    m = Msg("Fw: the original with its attachment")
    fwd = Msg("Original message", sender="Carl <carl@example.com>")
    Msg.counter -= 1  # the inner message is not a file of its own
    inner = fwd.mixed([text_part("Original text."), b64_part("original.pdf", payload("original.pdf", 5000), "application/pdf")],
                      boundary=f"=_inner_{m.n}")
    write(work, f"{m.n:03d}.eml", m.mixed([text_part("Forwarding this."),
                                          "Content-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n" + inner]))

    for i in range(4):
        fname = ["specs.txt", "diagram.png", "data.csv", "slides.ppt"][i]
        m = Msg(f"Project file {fname}", day=15 + i)
        write(proj, f"{m.n:03d}.eml", m.mixed([text_part("Project material."),
                                              b64_part(fname, payload(fname, 3000 + 500 * i))]))

    m = Msg("Same name twice in one message")
    write(proj, f"{m.n:03d}.eml", m.mixed([text_part("Two versions."),
                                          b64_part("draft.txt", payload("draft-a.txt", 400), "text/plain"),
                                          b64_part("draft.txt", payload("draft-b.txt", 500), "text/plain")]))

    # Archive/2009: older mail.
    for i in range(5):
        fname = f"statement-{i + 1:02d}.pdf"
        m = Msg(f"Statement {i + 1}", sender="Bank <noreply@bank.example>", day=20 + i)
        write(arch, f"{m.n:03d}.eml", m.mixed([text_part("Your statement."),
                                              b64_part(fname, payload(fname, 4000), "application/pdf")]))

    m = Msg("Name that needs cleaning")
    write(arch, f"{m.n:03d}.eml", m.mixed([text_part("Odd name."),
                                          b64_part('what? "yes" <no>.txt', payload("odd.txt", 300), "text/plain",
                                                   header_name='"what? \\"yes\\" <no>.txt"')]))

    # Sent Items: what we sent.
    for i in range(3):
        fname = ["cv.pdf", "letter.doc", "photo.jpg"][i]
        m = Msg(f"Sent {fname}", sender="Bob <bob@example.net>", to="ann@example.org", day=25 + i)
        write(sent, f"{m.n:03d}.eml", m.mixed([text_part("Attached."), b64_part(fname, payload("sent-" + fname, 2500))]))

    m = Msg("Sent plain note", sender="Bob <bob@example.net>", to="ann@example.org")
    write(sent, f"{m.n:03d}.eml", m.text("Thanks!\r\n"))

    os.makedirs(os.path.join(STORE, "Drafts"), exist_ok=True)  # an empty folder
    with open(os.path.join(STORE, "Drafts", ".keep"), "w"):
        pass


if __name__ == "__main__":
    build()
    count = sum(len([f for f in files if f.endswith(".eml")]) for _, _, files in os.walk(STORE))
    print(f"{count} messages in {STORE}", file=sys.stderr)
