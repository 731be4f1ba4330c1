// `zelvane app lift` through the binary on the axum front door of a recorded Flask server: while a
// route still falls back to the original, the lift names it and changes nothing; once a Rust unit
// answers every route, the lift commits a server that answers the recorded requests with the
// original out of reach, and the lifted crate is clean for the formatter and clippy.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Every file under `folder` but build output, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename() == "target") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().filename() != "Cargo.lock")
      files[it->path().lexically_relative(folder).string()] = read_file(it->path());
  }
  return files;
}

// The port of the items server: its three answers as status and JSON text.
constexpr std::string_view kPort = R"(//! The items server's answers.

const ITEMS: [(&str, &str); 2] = [("1", "apple"), ("2", "pear")];

/// The item `id`: 200 with its name, or 404.
pub fn item(id: &str) -> (u16, String) {
    match ITEMS.iter().find(|(key, _)| *key == id) {
        Some((_, name)) => (200, format!("{{\"id\":\"{id}\",\"name\":\"{name}\"}}")),
        None => (
            404,
            format!("{{\"error\":\"no such item\",\"id\":\"{id}\"}}"),
        ),
    }
}

/// A greeting for `name`, the world when none is given.
pub fn greet(name: Option<&str>) -> String {
    format!("{{\"greeting\":\"hello {}\"}}", name.unwrap_or("world"))
}

/// The JSON document `body` wrapped as `got`.
pub fn echo(body: &str) -> String {
    format!("{{\"got\":{}}}", body.trim())
}
)";

// The glue a person writes in place of the generated stub: each route through the port, with
// the status, content type and body Flask answers with.
constexpr std::string_view kGlue = R"(use std::collections::HashMap;

use axum::body::Body;
use axum::extract::Request;
use axum::http::{StatusCode, header};
use axum::response::Response;

use liftsrv_items_rs::port;

pub async fn handle(route: &str, params: HashMap<String, String>, req: Request) -> Response {
    let (status, body) = match route {
        "GET /items/{id}" => port::item(params.get("id").map_or("", String::as_str)),
        "GET /greet" => {
            let query = req.uri().query().unwrap_or("");
            let name = query.split('&').find_map(|pair| pair.strip_prefix("name="));
            (200, port::greet(name))
        }
        _ => {
            let bytes = axum::body::to_bytes(req.into_body(), 1 << 20).await;
            let text = String::from_utf8_lossy(&bytes.unwrap_or_default()).into_owned();
            (200, port::echo(&text))
        }
    };
    Response::builder()
        .status(StatusCode::from_u16(status).unwrap_or(StatusCode::INTERNAL_SERVER_ERROR))
        .header(header::CONTENT_TYPE, "application/json")
        .body(Body::from(body + "\n"))
        .unwrap_or_default()
}
)";

TEST(AppLiftServerCli, LiftsAFlaskServerOnceEveryRouteIsAnsweredInRust) {
  if (!find_program("python3") || !fs::exists(source_path("deps/python-packages/flask")))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "flask-items";
  fs::create_directories(repo);
  fs::copy(source_path("tests/fixtures/http-servers/flask-items"), repo,
           fs::copy_options::recursive);
  BinaryOptions options = cargo.options;
  options.env["PYTHONPATH"] = source_path("deps/python-packages").string();
  auto ok = [&](const std::vector<std::string>& args) {
    const BinaryRun run = run_zelvane(args, options);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return run.exit_code == 0;
  };
  ASSERT_TRUE(ok({"app", "record", repo.string(), "--http", "--no-traps", "--name", "liftsrv flask",
                  "--inputs", (repo / "inputs.jsonl").string(), "--", "python3", "app.py"}));
  ASSERT_TRUE(ok({"app", "front-door", repo.string(), "--no-check"}));
  // The front door builds in its own target folder; the one the last front door of this server
  // built in keeps its dependencies (axum, tokio, reqwest) from being compiled again.
  const LentTarget app_target("flask-items", repo / "rust/app/target");
  const fs::path unit = repo / "rust/items-rs";
  write_file(unit / "Cargo.toml",
             "[package]\nname = \"liftsrv-items-rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  write_file(unit / "src/lib.rs", "pub mod port;\n");
  write_file(unit / "src/port.rs", std::string(kPort));
  ASSERT_TRUE(ok({"app", "wire", repo.string(), "items", "--route", "GET /items/{id}", "--route",
                  "GET /greet", "--skip-gate", "--no-check"}));
  const fs::path app = repo / "rust/app";
  write_file(app / "src/units/liftsrv_items.rs", std::string(kGlue));
  ASSERT_TRUE(ok({"obligations", "waive", "export:*", "env:*", "--reason", "served in Rust",
                  "--repo", repo.string()}));
  ASSERT_TRUE(ok({"obligations", "attest", "command", "flag", "route", "env", "error-path",
                  "--reason", "three routes", "--repo", repo.string()}));

  // POST /echo still goes to Flask: that is the one blocker, and nothing changes.
  const auto before = snapshot(repo / "rust/app");
  const std::string audit = read_file(repo / "rust/audit.jsonl");
  const BinaryRun blocked = run_zelvane({"app", "lift", repo.string(), "--json"}, options);
  ASSERT_EQ(blocked.exit_code, 1) << blocked.out << blocked.err;
  const json::Value refusal = json::parse(blocked.out);
  EXPECT_FALSE(refusal.find("lifted")->as_bool());
  const json::Array& blockers = refusal.find("blockers")->as_array();
  ASSERT_EQ(blockers.size(), 1u) << blocked.out;
  EXPECT_EQ(blockers[0].as_string(),
            "1 of 3 cases still fall back to the original (echo-a-list): wire units for them");
  EXPECT_TRUE(refusal.find("checklist")->as_array().empty());
  EXPECT_EQ(snapshot(repo / "rust/app"), before) << "a refused lift changes no file";
  EXPECT_EQ(read_file(repo / "rust/audit.jsonl"), audit) << "no lift is audited";

  ASSERT_TRUE(ok({"app", "wire", repo.string(), "items", "--route", "GET /items/{id}", "--route",
                  "GET /greet", "--route", "POST /echo", "--skip-gate", "--no-check"}));
  const BinaryRun lifted = run_zelvane({"app", "lift", repo.string(), "--json"}, options);
  ASSERT_EQ(lifted.exit_code, 0) << lifted.out << lifted.err;
  const json::Value outcome = json::parse(lifted.out);
  EXPECT_TRUE(outcome.find("lifted")->as_bool());
  std::map<std::string, std::string> marks;
  for (const json::Value& item : outcome.find("checklist")->as_array()) {
    EXPECT_NE(item.find("mark")->as_string(), "fail") << lifted.out;
    marks[item.find("name")->as_string()] = item.find("mark")->as_string();
  }
  EXPECT_EQ(marks["no original"], "pass") << lifted.out;
  EXPECT_EQ(marks["replay in CI"], "warn") << lifted.out;
  EXPECT_EQ(marks["replay"], "pass") << "app.py was hidden for the replay: " << lifted.out;
  const json::Value* replay = outcome.find("replay");
  EXPECT_EQ(replay->find("passed")->as_i64(), 3) << lifted.out;
  EXPECT_EQ(replay->find("total")->as_i64(), 3) << lifted.out;
  EXPECT_EQ(json::to_string(*outcome.find("removed")), R"(["rust/app/src/original.rs"])");
  EXPECT_TRUE(fs::exists(repo / "app.py")) << "the hidden original is back";
  EXPECT_FALSE(fs::exists(repo / "rust/lift-commit.json"));
  EXPECT_NE(read_file(app / "zelvane.json").find("\"lifted\": true"), std::string::npos);
  EXPECT_EQ(read_file(app / "Cargo.toml").find("reqwest"), std::string::npos);
  EXPECT_EQ(read_file(app / "src/units/mod.rs").find("original"), std::string::npos);

  // The lifted server answers the recorded requests on its own, and its crate is an ordinary one.
  fs::rename(repo / "app.py", scratch.path() / "app.py");
  const fs::path binary = outcome.find("binary")->as_string();
  const BinaryRun replayed =
      run_zelvane({"app", "replay", repo.string(), "--build", binary.string()}, options);
  EXPECT_EQ(replayed.exit_code, 0) << replayed.out << replayed.err;
  EXPECT_NE(replayed.out.find("3/3 cases passed"), std::string::npos) << replayed.out;
  BinaryOptions in_app = options;
  in_app.cwd = app;
  in_app.env["CARGO_TARGET_DIR"] = (app / "target").string();
  for (const char* line : {"cargo fmt --check", "cargo clippy --quiet -- -D warnings"}) {
    const BinaryRun run = run_shell(line, in_app);
    EXPECT_EQ(run.exit_code, 0) << line << "\n" << run.out << run.err;
  }
}

}  // namespace
}  // namespace zelvane::testing
