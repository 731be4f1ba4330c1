use std::ffi::OsString;
use std::io::Write;
use std::net::{Ipv6Addr, SocketAddr, TcpListener};
use std::path::Path;
use std::process::{Child, Command, Stdio};
use std::sync::atomic::{AtomicBool, Ordering};
use std::sync::{Arc, Mutex};
use std::time::{Duration, Instant};

use axum::body::Body;
use axum::extract::{Request, State};
use axum::http::{StatusCode, header};
use axum::response::{IntoResponse, Response};

const ROOT: &str = match option_env!("ZELVANE_REPO") {
    Some(root) => root,
    None => concat!(env!("CARGO_MANIFEST_DIR"), "/../.."),
};
const RUN: &[&str] = &[{{zelvane:run}}];
const FALLBACK_LOG: &str = "ZELVANE_FALLBACK_LOG";
/// Words of `RUN` naming a path recorded with `--fresh`: the original finds them in its working
/// folder, which holds the run's own copy, and never in the repository.
const FRESH_WORDS: &[&str] = &[{{zelvane:fresh_words}}];
const READY: Option<&str> = {{zelvane:ready}};
const FRESH: bool = {{zelvane:fresh}};
const READY_SECS: u64 = {{zelvane:ready_secs}};
const MAX_BODY: usize = 64 * 1024 * 1024;
/// Headers that belong to one connection and are not passed on. `Host` is passed on: the
/// original builds its links and redirects from the host the client named, as it does when the
/// client reaches it directly.
const HOP_BY_HOP: &[&str] = &[
    "connection",
    "keep-alive",
    "proxy-connection",
    "proxy-authenticate",
    "proxy-authorization",
    "te",
    "trailer",
    "transfer-encoding",
    "upgrade",
    "content-length",
];

fn resolve(word: &str, port: u16) -> OsString {
    let word = word.replace("{port}", &port.to_string());
    if word.starts_with('-') || FRESH_WORDS.contains(&word.as_str()) {
        return OsString::from(word);
    }
    let joined = Path::new(ROOT).join(&word);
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

/// The original server, started on a free port of its own.
#[derive(Clone)]
pub struct Original {
    base: String,
    client: reqwest::Client,
    child: Arc<Running>,
}

/// The original's process and the processes it started, stopped when the last handle goes.
struct Running {
    child: Mutex<Option<Child>>,
}

impl Running {
    fn pid(&self) -> Option<u32> {
        self.child
            .lock()
            .unwrap_or_else(|e| e.into_inner())
            .as_ref()
            .map(Child::id)
    }

    #[cfg(unix)]
    fn signal(&self, name: &str) {
        if let Some(pid) = self.pid() {
            let _ = Command::new("kill")
                .args([name, "--", &format!("-{pid}")])
                .stdout(Stdio::null())
                .stderr(Stdio::null())
                .status();
        }
    }

    #[cfg(not(unix))]
    fn signal(&self, _name: &str) {}

    fn exited(&self) -> Option<std::process::ExitStatus> {
        let mut child = self.child.lock().unwrap_or_else(|e| e.into_inner());
        child.as_mut().and_then(|child| child.try_wait().ok().flatten())
    }

    fn stop(&self) {
        #[cfg(unix)]
        self.signal("-KILL");
        #[cfg(windows)]
        if let Some(pid) = self.pid() {
            let _ = Command::new("taskkill")
                .args(["/T", "/F", "/PID", &pid.to_string()])
                .stdout(Stdio::null())
                .stderr(Stdio::null())
                .status();
        }
        let taken = self.child.lock().unwrap_or_else(|e| e.into_inner()).take();
        if let Some(mut child) = taken {
            let _ = child.kill();
            let _ = child.wait();
        }
    }
}

impl Drop for Running {
    fn drop(&mut self) {
        self.stop();
    }
}

/// Set by Ctrl-C or SIGTERM, which the original also gets: SIGTERM only while it starts, so
/// once it serves, the open requests finish before it stops.
static STOPPING: AtomicBool = AtomicBool::new(false);
static STARTED: AtomicBool = AtomicBool::new(false);

/// A port free on both loopback addresses.
fn free_port() -> u16 {
    for _ in 0..16 {
        let Ok(listener) = TcpListener::bind(("127.0.0.1", 0)) else {
            continue;
        };
        let Ok(address) = listener.local_addr() else {
            continue;
        };
        let port = address.port();
        match TcpListener::bind((Ipv6Addr::LOCALHOST, port)) {
            Err(e) if e.kind() == std::io::ErrorKind::AddrInUse => continue,
            _ => return port,
        }
    }
    panic!("no free loopback port");
}

fn port_taken(port: u16) -> bool {
    let budget = Duration::from_millis(200);
    [
        SocketAddr::from(([127, 0, 0, 1], port)),
        SocketAddr::from((Ipv6Addr::LOCALHOST, port)),
    ]
    .iter()
    .any(|address| std::net::TcpStream::connect_timeout(address, budget).is_ok())
}

async fn answers(client: &reqwest::Client, host: &str, port: u16, budget: Duration) -> bool {
    if budget.is_zero() {
        return false;
    }
    match READY {
        Some(ready) => {
            let (method, path) = ready.split_once(' ').unwrap_or(("GET", ready));
            let method = reqwest::Method::from_bytes(method.as_bytes())
                .ok()
                .filter(|method| {
                    ["GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"]
                        .contains(&method.as_str())
                })
                .unwrap_or(reqwest::Method::GET);
            let url = format!("http://{host}:{port}{}", path.trim());
            let sent = client.request(method, url).timeout(budget).send();
            matches!(
                tokio::time::timeout(budget, sent).await,
                Ok(Ok(response)) if response.status().is_success()
            )
        }
        None => {
            let address = format!("{}:{port}", host.trim_start_matches('[').trim_end_matches(']'));
            matches!(
                tokio::time::timeout(budget, tokio::net::TcpStream::connect(address)).await,
                Ok(Ok(_))
            )
        }
    }
}

impl Original {
    pub async fn start() -> Original {
        let client = reqwest::Client::builder()
            .no_proxy()
            .connect_timeout(Duration::from_secs(10))
            .read_timeout(Duration::from_secs(60))
            .redirect(reqwest::redirect::Policy::none())
            .build()
            .expect("an HTTP client");
        let Some((program, words)) = RUN.split_first() else {
            panic!("the original's command");
        };
        let own_args: Vec<OsString> = std::env::args_os().skip(1).collect();
        let mut attempt = 1;
        'attempts: loop {
            let port = free_port();
            let mut command = Command::new(resolve(program, port));
            command
                .args(words.iter().map(|word| resolve(word, port)))
                .args(&own_args)
                .env("PORT", port.to_string())
                .env_remove(FALLBACK_LOG)
                .env_remove(journal::ENV)
                .stdin(Stdio::null());
            if !FRESH {
                command.current_dir(ROOT);
            }
            #[cfg(unix)]
            let (mut interrupt, mut terminate) = {
                use std::os::unix::process::CommandExt;
                use tokio::signal::unix::{SignalKind, signal};
                command.process_group(0);
                (
                    signal(SignalKind::interrupt()).expect("a SIGINT handler"),
                    signal(SignalKind::terminate()).expect("a SIGTERM handler"),
                )
            };
            let child = command.spawn().expect("starting the original");
            let running = Arc::new(Running {
                child: Mutex::new(Some(child)),
            });
            #[cfg(unix)]
            {
                let running = Arc::downgrade(&running);
                tokio::spawn(async move {
                    let name = tokio::select! {
                        _ = interrupt.recv() => "-INT",
                        _ = terminate.recv() => "-TERM",
                    };
                    STOPPING.store(true, Ordering::Relaxed);
                    let forward = name == "-INT" || !STARTED.load(Ordering::Relaxed);
                    if let Some(running) = running.upgrade().filter(|_| forward) {
                        running.signal(name);
                    }
                });
            }
            let deadline = Instant::now().checked_add(Duration::from_secs(READY_SECS));
            loop {
                let mut answered = None;
                for host in ["127.0.0.1", "[::1]"] {
                    let budget = match deadline {
                        Some(deadline) => deadline
                            .saturating_duration_since(Instant::now())
                            .min(Duration::from_secs(5)),
                        None => Duration::from_secs(5),
                    };
                    if answers(&client, host, port, budget).await {
                        answered = Some(host);
                        break;
                    }
                }
                if STOPPING.load(Ordering::Relaxed) {
                    panic!("stopped before the original listened on port {port}");
                }
                if let Some(status) = running.exited() {
                    if port_taken(port) && attempt < 3 {
                        attempt += 1;
                        continue 'attempts;
                    }
                    panic!("the original exited ({status}) before listening on port {port}");
                }
                if let Some(host) = answered {
                    STARTED.store(true, Ordering::Relaxed);
                    return Original {
                        base: format!("http://{host}:{port}"),
                        client,
                        child: running,
                    };
                }
                if deadline.is_some_and(|deadline| Instant::now() >= deadline) {
                    panic!("the original did not listen on port {port}");
                }
                tokio::time::sleep(Duration::from_millis(50)).await;
            }
        }
    }

    pub fn stop(&self) {
        self.child.stop();
    }
}

/// Writes the journal line off the async workers (the file system may be slow) and waits for it
/// before the answer goes out, so a client that has its answer finds the line written.
async fn journal_http(method: String, target: String, sent: Option<Vec<u8>>, status: Option<u16>) {
    let Some(body) = sent else {
        return;
    };
    let _ = tokio::task::spawn_blocking(move || {
        journal::record_http(&method, &target, &body, status);
    })
    .await;
}

/// Sends the request to the original and passes its answer through. Each call is one fallback.
pub async fn proxy(State(original): State<Original>, request: Request) -> Response {
    let target = request
        .uri()
        .path_and_query()
        .map(|target| target.as_str().to_string())
        .unwrap_or_else(|| "/".to_string());
    let method = request.method().clone();
    if let Some(mut file) = log() {
        let _ = writeln!(file, "{method} {target}");
    }
    let (parts, body) = request.into_parts();
    let Ok(body) = axum::body::to_bytes(body, MAX_BODY).await else {
        return (
            StatusCode::PAYLOAD_TOO_LARGE,
            "front door: request body too large or unreadable",
        )
            .into_response();
    };
    let sent = journal::enabled().then(|| body.to_vec());
    let dropped: Vec<String> = parts
        .headers
        .get_all(header::CONNECTION)
        .iter()
        .filter_map(|value| value.to_str().ok())
        .flat_map(|value| value.split(','))
        .map(|token| token.trim().to_ascii_lowercase())
        .collect();
    let mut headers = reqwest::header::HeaderMap::new();
    for (name, value) in &parts.headers {
        let name_text = name.as_str();
        if HOP_BY_HOP.contains(&name_text) || dropped.iter().any(|token| token == name_text) {
            continue;
        }
        headers.append(name.clone(), value.clone());
    }
    let url = format!("{}{target}", original.base);
    let answer = original
        .client
        .request(method.clone(), url)
        .headers(headers)
        .body(body)
        .send()
        .await;
    match answer {
        Ok(answer) => {
            let status = answer.status();
            let mut response = Response::builder().status(status.as_u16());
            for (name, value) in answer.headers() {
                if name != header::TRANSFER_ENCODING && name != header::CONNECTION {
                    response = response.header(name, value);
                }
            }
            journal_http(method.to_string(), target, sent, Some(status.as_u16())).await;
            // The body is streamed through, so the journal notes the status the original
            // announced: a body that breaks off later reaches the client under that status too.
            let body: reqwest::Body = answer.into();
            response
                .body(Body::new(body))
                .unwrap_or_else(|_| StatusCode::BAD_GATEWAY.into_response())
        }
        Err(e) => {
            journal_http(method.to_string(), target, sent, None).await;
            (
                StatusCode::BAD_GATEWAY,
                format!("front door: the original did not answer: {e}"),
            )
                .into_response()
        }
    }
}

#[allow(dead_code)]
mod journal {
{{zelvane:journal}}
}

/// Ctrl-C or SIGTERM: stop taking requests and finish the open ones.
pub async fn shutdown_signal() {
    let ctrl_c = async {
        let _ = tokio::signal::ctrl_c().await;
    };
    #[cfg(unix)]
    let terminate = async {
        tokio::signal::unix::signal(tokio::signal::unix::SignalKind::terminate())
            .expect("a SIGTERM handler")
            .recv()
            .await;
    };
    #[cfg(not(unix))]
    let terminate = std::future::pending::<()>();
    tokio::select! {
        _ = ctrl_c => {},
        _ = terminate => {},
    }
}
