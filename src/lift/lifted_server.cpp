/*
 * Supplies the main of a lifted server and decides, for each kind of front door, whether its main
 * is still generated text. Command-line mains are passed on to the command-line check; server
 * mains are compared, without white space, with a list of forms in which each older one is derived
 * from the next newer one. A main that is not recognised and still has `original::` in its code is
 * reported as edited.
 */
#include "lift/lifted_server.h"

#include "base/embedded.h"
#include "front_door/server_sources.h"
#include "lift/lift_blockers.h"
#include "lift/lifted_cli.h"

namespace zelvane::front_door {

namespace {

std::string without_white_space(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  return out;
}

// Replaces the first `from` in `text` with `to`; the text stays as it is when `from` is absent.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string_view lifted_http_main_source() {
  return template_text(Template::kFrontDoorLiftServerMainRs);
}

std::vector<std::string> http_front_door_main_forms() {
  // The older forms come from undoing one change at a time, newest first, so the order of the
  // steps matters. Each pattern has to match its input exactly, indentation included; otherwise
  // `replaced` returns that input and the older form is lost.
  const std::string current(server_main_source());
  // Before the front door stopped waiting for open requests at most ten seconds.
  const std::string plain_serving = replaced(
      current,
      "    let serving = axum::serve(listener, app).with_graceful_shutdown(shutdown_signal());\n"
      "    tokio::select! {\n"
      "        served = serving => served.expect(\"serving\"),\n"
      "        _ = async {\n"
      "            shutdown_signal().await;\n"
      "            tokio::time::sleep(std::time::Duration::from_secs(10)).await;\n"
      "        } => {}\n"
      "    }\n",
      "    axum::serve(listener, app)\n"
      "        .with_graceful_shutdown(shutdown_signal())\n"
      "        .await\n"
      "        .expect(\"serving\");\n");
  // Before it set TCP_NODELAY on every connection.
  const std::string no_delay_unset =
      replaced(replaced(plain_serving,
                        "        .expect(\"binding the port\")\n"
                        "        .tap_io(|tcp| {\n"
                        "            let _ = tcp.set_nodelay(true);\n"
                        "        });\n",
                        "        .expect(\"binding the port\");\n"),
               "use axum::serve::ListenerExt;\n", "");
  // When the server template changes, its previous text has to join this list; a front door
  // generated from it would otherwise count as edited and keep its old main.
  return {current, plain_serving, no_delay_unset};
}

bool is_generated_front_door_main(std::string_view text, app_record::FrontDoorKind kind) {
  switch (kind) {
    case app_record::FrontDoorKind::Cli:
      return is_generated_cli_main(text);
    case app_record::FrontDoorKind::Http: {
      const std::string stripped = without_white_space(text);
      for (const std::string& form : http_front_door_main_forms())
        if (stripped == without_white_space(form)) return true;
      return false;
    }
    case app_record::FrontDoorKind::Library:
      break;
  }
  return false;
}

bool edited_main_calls_original(std::string_view text, app_record::FrontDoorKind kind) {
  // For a library the first test always passes, so the search for `original::` alone decides.
  return !is_generated_front_door_main(text, kind) &&
         scrub_rust_source(text, false).find("original::") != std::string::npos;
}

}  // namespace zelvane::front_door
