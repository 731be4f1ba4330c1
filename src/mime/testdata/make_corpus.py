#!/usr/bin/env python3
"""Writes the mail corpus under corpus/: messages composed with Python's email package the way
applications build them (multipart, attachments, encoded words, several charsets).

Run it again after changing a message; the files are kept so that tests never depend on how a
later Python version composes them.
"""
import hashlib
import pathlib
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.header import Header
from email import policy

OUT = pathlib.Path(__file__).resolve().parent / "corpus"

# Deterministic bytes standing in for a picture and a document.
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) + hashlib.sha256(b"corpus").digest() * 40
PDF = b"%PDF-1.4\n" + b"".join(hashlib.sha256(bytes([i])).digest() for i in range(90))


def plain_utf8():
    m = EmailMessage()
    m["From"] = "Zoë Müller <zoe@example.org>"
    m["To"] = "bob@example.com"
    m["Subject"] = "Grüße aus Köln ✓"
    m.set_content("Hallo Bob,\n\nschöne Grüße!\n")
    return m


def mixed_with_attachments():
    m = EmailMessage()
    m["From"] = "reports@example.com"
    m["To"] = "ana@example.com, ben@example.com"
    m["Cc"] = "audit@example.com"
    m["Subject"] = "Monthly report"
    m["Reply-To"] = "noreply@example.com"
    m.set_content("The report is attached.\n")
    m.add_attachment(PDF, maintype="application", subtype="pdf", filename="report-2024.pdf")
    m.add_attachment(PNG, maintype="image", subtype="png", filename="chart.png")
    return m


def alternative_html():
    m = EmailMessage()
    m["From"] = "shop@example.com"
    m["To"] = "customer@example.com"
    m["Subject"] = "Your order ships — ünterwegs"
    m["List-Unsubscribe"] = "<mailto:unsubscribe@example.com>"
    m["List-Id"] = "Orders <orders.example.com>"
    m.set_content("Your order is on its way.\nTotal: 42,00 €\n")
    m.add_alternative(
        "<html><body><p>Your order is on its way.</p><p>Total: 42,00 &euro;</p></body></html>\n",
        subtype="html",
    )
    return m


def latin1_quoted_printable():
    m = MIMEText("Crème brûlée à la carte, s'il vous plaît.\n" * 3, "plain", "iso-8859-1")
    m["From"] = "chef@example.fr"
    m["To"] = "client@example.fr"
    m["Subject"] = Header("Menu spécial été", "iso-8859-1")
    m["X-Priority"] = "1"
    m["Importance"] = "high"
    return m


def koi8r_body():
    m = MIMEText("Привет, мир!\nКак дела?\n", "plain", "koi8-r")
    m["From"] = "ivan@example.ru"
    m["To"] = "olga@example.ru"
    m["Subject"] = Header("Привет из Москвы", "koi8-r")
    return m


def iso2022jp_body():
    m = MIMEText("こんにちは、世界。\nテストです。\n", "plain", "iso-2022-jp")
    m["From"] = "taro@example.jp"
    m["To"] = "hanako@example.jp"
    m["Subject"] = Header("テストメール", "iso-2022-jp")
    return m


def nested_with_long_name():
    outer = MIMEMultipart("mixed")
    outer["From"] = "hr@example.com"
    outer["To"] = "staff@example.com"
    outer["Subject"] = Header("Formulaire d'inscription — année 2025", "utf-8")
    outer["In-Reply-To"] = "<123@example.com>"
    outer["References"] = "<100@example.com> <123@example.com>"
    alternative = MIMEMultipart("alternative")
    alternative.attach(MIMEText("Bonjour à tous,\r\nvoici le formulaire.\r\n", "plain", "utf-8"))
    alternative.attach(MIMEText("<p>Bonjour à tous,</p>", "html", "utf-8"))
    outer.attach(alternative)
    document = MIMEApplication(PDF, "pdf")
    document.add_header(
        "Content-Disposition",
        "attachment",
        filename=("utf-8", "", "formulaire d'inscription année scolaire 2025–2026 (version définitive).pdf"),
    )
    outer.attach(document)
    note = MIMEText("a,b\n1,2\n", "csv", "windows-1252")
    note.add_header("Content-Disposition", "attachment", filename="données.csv")
    outer.attach(note)
    # A name cut into RFC 2231 sections, as some mail programs write long names.
    sections = MIMEApplication(b"x" * 1, "octet-stream")
    sections["Content-Disposition"] = (
        "attachment; filename*0*=utf-8''%E2%82%AC%20price; filename*1=\" list.txt\""
    )
    outer.attach(sections)
    return outer


def windows1252_and_shift_jis():
    m = EmailMessage()
    m["From"] = "Büro <office@example.de>"
    m["To"] = "team@example.de"
    m["Subject"] = "Preise in € – „neu“"
    m.set_content("Preis: 10 € – „Angebot“\n", charset="windows-1252", cte="quoted-printable")
    m.add_attachment("日本語のメモ\n".encode("shift_jis"), maintype="text", subtype="plain",
                     filename="memo.txt")
    m.add_attachment("お知らせ\n", subtype="plain", charset="shift_jis", cte="base64",
                     disposition="inline")
    return m


MESSAGES = {
    "plain-utf8": plain_utf8,
    "mixed-attachments": mixed_with_attachments,
    "alternative-html": alternative_html,
    "latin1-qp": latin1_quoted_printable,
    "koi8r": koi8r_body,
    "iso2022jp": iso2022jp_body,
    "nested-long-name": nested_with_long_name,
    "cp1252-sjis": windows1252_and_shift_jis,
}


def main():
    OUT.mkdir(exist_ok=True)
    for name, build in MESSAGES.items():
        message = build()
        data = message.as_bytes(policy=message.policy.clone(linesep="\n", max_line_length=78))
        (OUT / f"{name}.eml").write_bytes(data)


if __name__ == "__main__":
    main()
