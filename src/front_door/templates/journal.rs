// The fallback journal of a generated front door. This one file is the whole writer: it is pasted
// into the CLI and the HTTP front door (`include_str!`) and also included by the strict reader of
// `obligations fallbacks`, which takes its bounds (`MAX_FILE`, `MAX_LINE`, the status range) from
// here, so the writer never produces a line the reader refuses.
//
// It stays out of the way: when `ZELVANE_FALLBACK_JOURNAL` names no file nothing happens, and
// when it does, every error is swallowed. The line is written once the original's outcome is known
// (a command's exit code; a request's status, before its body streams through), in one
// `write_all`, to a file opened for appending. Never the content of a stdin or a body, nor a
// header: a length and a FNV-1a 64 digest. The front door has no JSON library, so the lines are
// written by hand.

use std::ffi::OsString;
use std::fmt::Write as _;
use std::fs::{File, OpenOptions};
use std::io::Write as _;
use std::path::{Path, PathBuf};

pub const ENV: &str = "ZELVANE_FALLBACK_JOURNAL";
/// A journal that already holds this much takes no more lines.
pub const MAX_FILE: u64 = 1024 * 1024;
/// A line longer than this is replaced by a `skipped` line.
pub const MAX_LINE: usize = 64 * 1024;
pub const HTTP_STATUS_MIN: u16 = 100;
pub const HTTP_STATUS_MAX: u16 = 999;

pub fn fnv(bytes: &[u8]) -> String {
    let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
    for byte in bytes {
        hash ^= u64::from(*byte);
        hash = hash.wrapping_mul(0x0100_0000_01b3);
    }
    format!("{hash:016x}")
}

fn target() -> Option<PathBuf> {
    let value = std::env::var_os(ENV)?;
    if value.is_empty() {
        return None;
    }
    Some(PathBuf::from(value))
}

pub fn enabled() -> bool {
    target().is_some()
}

fn quote(text: &str, out: &mut String) {
    out.push('"');
    for c in text.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            c if u32::from(c) < 0x20 => {
                let _ = write!(out, "\\u{:04x}", u32::from(c));
            }
            c => out.push(c),
        }
    }
    out.push('"');
}

pub fn cli_line(args: &[OsString], stdin: Option<&[u8]>, status: u8) -> String {
    let mut line = String::from("{\"v\":1,\"kind\":\"cli\",\"args\":[");
    let mut lossy = false;
    for (i, arg) in args.iter().enumerate() {
        if i > 0 {
            line.push(',');
        }
        match arg.to_str() {
            Some(text) => quote(text, &mut line),
            None => {
                lossy = true;
                quote(&arg.to_string_lossy(), &mut line);
            }
        }
    }
    line.push(']');
    if lossy {
        line.push_str(",\"lossy\":true");
    }
    if let Some(input) = stdin {
        let _ = write!(
            line,
            ",\"stdin_bytes\":{},\"stdin_fnv\":\"{}\"",
            input.len(),
            fnv(input)
        );
    }
    let _ = write!(line, ",\"status\":{status}}}");
    bounded(line)
}

pub fn http_line(method: &str, path: &str, body: &[u8], status: Option<u16>) -> String {
    if !path.starts_with('/') {
        return skipped(path.len(), path.as_bytes());
    }
    let mut line = String::from("{\"v\":1,\"kind\":\"http\",\"method\":");
    quote(method, &mut line);
    line.push_str(",\"path\":");
    quote(path, &mut line);
    if !body.is_empty() {
        let _ = write!(
            line,
            ",\"body_bytes\":{},\"body_fnv\":\"{}\"",
            body.len(),
            fnv(body)
        );
    }
    if let Some(status) = status.filter(|s| (HTTP_STATUS_MIN..=HTTP_STATUS_MAX).contains(s)) {
        let _ = write!(line, ",\"status\":{status}");
    }
    line.push('}');
    bounded(line)
}

fn skipped(bytes: usize, what: &[u8]) -> String {
    format!(
        "{{\"v\":1,\"kind\":\"skipped\",\"bytes\":{bytes},\"fnv\":\"{}\"}}",
        fnv(what)
    )
}

fn bounded(line: String) -> String {
    if line.len() <= MAX_LINE {
        line
    } else {
        skipped(line.len(), line.as_bytes())
    }
}

#[cfg(unix)]
fn is_standard_stream(file: &File) -> bool {
    use std::os::unix::fs::MetadataExt;
    let Ok(meta) = file.metadata() else {
        return true;
    };
    ["/dev/fd/1", "/dev/fd/2"].iter().any(|stream| {
        std::fs::metadata(stream)
            .is_ok_and(|other| other.dev() == meta.dev() && other.ino() == meta.ino())
    })
}

#[cfg(not(unix))]
fn is_standard_stream(_file: &File) -> bool {
    false
}

pub fn append_to(path: &Path, line: &str) {
    match std::fs::metadata(path) {
        Ok(meta) if !meta.is_file() => return,
        Err(e) if e.kind() != std::io::ErrorKind::NotFound => return,
        _ => {}
    }
    let mut options = OpenOptions::new();
    options.create(true).append(true);
    #[cfg(unix)]
    {
        use std::os::unix::fs::OpenOptionsExt;
        options.mode(0o600);
    }
    let Ok(mut file) = options.open(path) else {
        return;
    };
    match file.metadata() {
        Ok(meta) if meta.is_file() && meta.len() < MAX_FILE => {}
        _ => return,
    }
    if is_standard_stream(&file) {
        return;
    }
    let mut bytes = Vec::with_capacity(line.len() + 1);
    bytes.extend_from_slice(line.as_bytes());
    bytes.push(b'\n');
    let _ = file.write_all(&bytes);
}

fn append(line: &str) {
    if let Some(path) = target() {
        append_to(&path, line);
    }
}

pub fn record_cli(args: &[OsString], stdin: Option<&[u8]>, status: u8) {
    if enabled() {
        append(&cli_line(args, stdin, status));
    }
}

pub fn record_http(method: &str, path: &str, body: &[u8], status: Option<u16>) {
    if enabled() {
        append(&http_line(method, path, body, status));
    }
}
