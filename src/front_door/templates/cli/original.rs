use std::ffi::OsString;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Command, ExitCode, ExitStatus};

const ROOT: &str = match option_env!("ZELVANE_REPO") {
    Some(root) => root,
    None => concat!(env!("CARGO_MANIFEST_DIR"), "/../.."),
};
const RUN: &[&str] = &[{{zelvane:run}}];
const FALLBACK_LOG: &str = "ZELVANE_FALLBACK_LOG";
/// Words of `RUN` naming a path recorded with `--fresh`: the original finds them in its working
/// folder, which holds the run's own copy, and never in the repository.
const FRESH_WORDS: &[&str] = &[{{zelvane:fresh_words}}];
const ORIGINAL_BASE: &str = "ZELVANE_ORIGINAL_BASE";

/// Where an installed package finds `node_modules/...`: the folder its launcher resolved the
/// original from, else the nearest one above this binary while it sits inside `node_modules`.
fn installed(word: &str) -> Option<PathBuf> {
    if !word.starts_with("node_modules/") {
        return None;
    }
    if let Some(base) = std::env::var_os(ORIGINAL_BASE) {
        let path = Path::new(&base).join(word);
        if path.exists() {
            return Some(path);
        }
    }
    let exe = std::env::current_exe().ok()?.canonicalize().ok()?;
    if !exe.components().any(|part| part.as_os_str() == "node_modules") {
        return None;
    }
    exe.ancestors()
        .skip(1)
        .map(|folder| folder.join(word))
        .find(|path| path.exists())
}

fn resolve(word: &str) -> OsString {
    if word.starts_with('-') || FRESH_WORDS.contains(&word) {
        return OsString::from(word);
    }
    if let Some(path) = installed(word) {
        return path.into_os_string();
    }
    let joined = Path::new(ROOT).join(word);
    if (word.contains('/') || word.contains('\\') || joined.is_file()) && joined.exists() {
        return std::path::absolute(&joined)
            .unwrap_or(joined)
            .into_os_string();
    }
    OsString::from(word)
}

fn log() -> Option<std::fs::File> {
    let path = std::env::var_os(FALLBACK_LOG)?;
    std::fs::OpenOptions::new()
        .create(true)
        .append(true)
        .open(path)
        .ok()
}

/// Tells `zelvane app replay` this build counts its fallbacks, even when it makes none.
pub fn report_fallbacks() {
    drop(log());
}

/// Runs the original with the same arguments, stdin and environment, and passes its output and
/// exit code through. Each call is one fallback.
pub fn run(args: &[OsString]) -> ExitCode {
    run_with(args, None)
}

/// For glue that read stdin and then declines the case: runs the original with `input` as its
/// stdin. Each call is one fallback.
#[allow(dead_code)]
pub fn run_with_stdin(args: &[OsString], input: &[u8]) -> ExitCode {
    run_with(args, Some(input))
}

fn run_with(args: &[OsString], input: Option<&[u8]>) -> ExitCode {
    if let Some(mut file) = log() {
        let line: Vec<String> = args
            .iter()
            .map(|arg| arg.to_string_lossy().into_owned())
            .collect();
        let _ = writeln!(file, "{}", line.join(" "));
    }
    let code = run_original(args, input);
    journal::record_cli(args, input, code);
    ExitCode::from(code)
}

fn run_original(args: &[OsString], input: Option<&[u8]>) -> u8 {
    let Some((program, words)) = RUN.split_first() else {
        return 127;
    };
    let program = resolve(program);
    let mut command = Command::new(&program);
    command.args(words.iter().map(|word| resolve(word))).args(args);
    // The original never sees the variable the front door consumed: it could journal into the same file.
    command.env_remove(journal::ENV);
    if cfg!(windows) && std::env::var_os("PYTHONIOENCODING").is_none() {
        let stem = Path::new(&program)
            .file_stem()
            .map(|stem| stem.to_string_lossy().to_lowercase());
        if matches!(stem.as_deref(), Some("python" | "python3" | "py")) {
            command.env("PYTHONIOENCODING", "utf-8");
        }
    }
    let status = match input {
        None => command.status(),
        Some(input) => command
            .stdin(std::process::Stdio::piped())
            .spawn()
            .and_then(|mut child| {
                if let Some(mut stdin) = child.stdin.take() {
                    let _ = stdin.write_all(input);
                }
                child.wait()
            }),
    };
    match status {
        Ok(status) => exit_code(status),
        Err(e) => {
            eprintln!("front door: cannot run the original `{}`: {e}", RUN.join(" "));
            127
        }
    }
}

fn exit_code(status: ExitStatus) -> u8 {
    if let Some(code) = status.code() {
        return (code & 0xff) as u8;
    }
    #[cfg(unix)]
    {
        use std::os::unix::process::ExitStatusExt;
        if let Some(signal) = status.signal() {
            return (128 + signal) as u8;
        }
    }
    1
}

#[allow(dead_code)]
mod journal {
{{zelvane:journal}}
}
