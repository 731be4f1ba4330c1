use std::process::Command;

const SCRIPT: &str = {{zelvane:script}};

fn original(function: &str, kind: &str, argument: &str) -> Result<String, String> {
    let out = Command::new({{zelvane:program}})
        .args([{{zelvane:args}}, function, kind, argument])
        .output()
        .map_err(|e| e.to_string())?;
    let text = String::from_utf8_lossy(&out.stdout).into_owned();
    match text.split_once('\n') {
        Some(("ok", value)) => Ok(value.to_string()),
        Some(("err", message)) => Err(message.to_string()),
        _ => Err(text),
    }
}

