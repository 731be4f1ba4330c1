#include "whole_app/shape.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "base/parallel.h"
#include "base/path_text.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/waves.h"
#include "whole_app/decisions.h"
#include "whole_app/dependencies.h"
#include "whole_app/entry_points.h"

namespace zelvane::whole_app {
namespace {

using model::EntryPoint;
using model::Piece;
using model::Report;
using model::UnitReport;

constexpr std::string_view kLibraryEvidence = "no main and no server: the package's public API";

// The most bytes of unit files held in memory at once while they are searched for mains.
constexpr std::uint64_t kUnitFileBytesInFlight = 64u << 20;

// Calls that start a server, in any of the languages, each with a piece of text every match of
// it holds: a file holding none of the pieces is passed over without running the pattern.
struct ServerCall {
  std::string_view pattern;
  std::string_view literal;
};
constexpr ServerCall kServerCalls[] = {
    {R"(WebApplication\.Create(?:Slim)?Builder)", "WebApplication.Create"},
    {R"(\bHttpListener\()", "HttpListener("},
    {R"(\.UseKestrel\()", ".UseKestrel("},
    {R"(\$_SERVER\[\s*['"]REQUEST_(?:METHOD|URI))", "$_SERVER["},
    {R"(\$_(?:GET|POST)\[)", "$_"},
    {R"(\.listen\()", ".listen("},
    {R"(createServer\()", "createServer("},
    {R"(ListenAndServe)", "ListenAndServe"},
    {R"(HTTPServer\()", "HTTPServer("},
    {R"(HttpServer\.create)", "HttpServer.create"},
    {R"(uvicorn\.run)", "uvicorn.run"},
    {R"(\bapp\.run\()", "app.run("},
    {R"(SpringApplication\.run)", "SpringApplication.run"},
    {R"(TCPServer\.new)", "TCPServer.new"},
    {R"(WEBrick::HTTPServer)", "WEBrick::HTTPServer"},
    {R"(Sinatra::Base)", "Sinatra::Base"},
    {R"(FastAPI\()", "FastAPI("},
    {R"(Flask\()", "Flask("},
    {R"(\bexpress\(\))", "express()"},
    {R"(\blisten\(\s*\w+\s*,\s*\w+\s*\))", "listen("},
    {R"(\bserve\(\s*listener)", "serve("},
    {R"(\bgin\.(?:Default|New)\(\))", "gin."},
    {R"(\becho\.New\(\))", "echo.New("},
    {R"(\bfiber\.New\()", "fiber.New("},
    {R"(\bhttp\.Serve(?:TLS)?\()", "http.Serve"},
};

// What marks a program's command-line entry in each language (matched line by line).
std::string_view cli_pattern(Language language) {
  return facts_of(language).entry_pattern;
}

std::string server_pattern() {
  std::string pattern;
  for (const ServerCall& call : kServerCalls) {
    if (!pattern.empty()) pattern += '|';
    pattern += call.pattern;
  }
  return pattern;
}

// Whether `text` holds the literal piece of some server call, without which none can match.
bool may_start_server(std::string_view text) {
  return std::any_of(std::begin(kServerCalls), std::end(kServerCalls), [&](const ServerCall& call) {
    return text.find(call.literal) != std::string_view::npos;
  });
}

// Whether `found` is already covered by an entry point of its kind at its path or a folder
// above it.
bool covered(const std::vector<EntryPoint>& entries, const EntryPoint& found) {
  return std::any_of(entries.begin(), entries.end(), [&](const EntryPoint& known) {
    return known.kind == found.kind &&
           (known.path == found.path ||
            (found.path.starts_with(known.path) && found.path.size() > known.path.size() &&
             found.path[known.path.size()] == '/'));
  });
}

// True when `file` is `path` or lies below it.
bool at_or_below(std::string_view file, std::string_view path) {
  return file == path ||
         (file.starts_with(path) && (path.ends_with('/') || file[path.size()] == '/'));
}

// Makes a server of each command-line entry whose units import, directly or not, a unit whose
// file starts a server (`reached`, by index of `files`): the program is that server.
void add_reached_servers(const Report& report, const std::vector<std::string>& files,
                         const std::vector<std::optional<EntryPoint>>& reached,
                         std::vector<EntryPoint>& entries) {
  std::map<std::string_view, const EntryPoint*> server_of_file;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (reached[i]) server_of_file.emplace(files[i], &*reached[i]);
  if (server_of_file.empty()) return;
  std::map<std::string_view, const UnitReport*> unit_of_id;
  for (const UnitReport& unit : report.units)
    unit_of_id.emplace(unit.id, &unit);
  for (EntryPoint& entry : entries) {
    if (entry.kind != "cli") continue;
    std::vector<const UnitReport*> pending;
    for (const UnitReport& unit : report.units)
      if (std::ranges::any_of(unit.files,
                              [&](const std::string& f) { return at_or_below(f, entry.path); }))
        pending.push_back(&unit);
    std::set<std::string_view> seen;
    const EntryPoint* server = nullptr;
    while (!pending.empty() && server == nullptr) {
      const UnitReport* unit = pending.back();
      pending.pop_back();
      if (!seen.insert(unit->id).second) continue;
      for (const std::string& file : unit->files)
        if (const auto found = server_of_file.find(file); found != server_of_file.end()) {
          server = found->second;
          break;
        }
      for (const std::string& id : unit->internal_deps)
        if (const auto next = unit_of_id.find(id); next != unit_of_id.end())
          pending.push_back(next->second);
    }
    if (server == nullptr) continue;
    entry.kind = "server";
    entry.evidence = fmt::format("{}; {}, which it imports", entry.evidence, server->evidence);
  }
}

// Adds the servers and command-line mains found in the units' files, one per file at most. The
// files are read and searched side by side, then taken in path order.
void scan_unit_files(const std::filesystem::path& root, const Report& report,
                     std::vector<EntryPoint>& entries) {
  const Regex server(server_pattern());
  const Regex cli(fmt::format("(?m){}", cli_pattern(report.language)));
  std::set<std::string> listed;
  for (const UnitReport& unit : report.units)
    listed.insert(unit.files.begin(), unit.files.end());
  const std::vector<std::string> files(listed.begin(), listed.end());
  std::vector<std::optional<EntryPoint>> found(files.size());
  // Servers started in files that are not a program's main (a Go package other than `main`):
  // they make a server of each command-line entry whose code reaches them.
  std::vector<std::optional<EntryPoint>> reached(files.size());
  const paths::ResolvedRoot resolved = paths::resolve_repo_root(root);
  auto file_bytes = [&](std::size_t i) -> std::uint64_t {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(root / unescape_path_text(files[i]), ec);
    return ec ? 0 : size;
  };
  for_each_index(
      files.size(), {machine_threads(), kUnitFileBytesInFlight}, file_bytes, [&](std::size_t i) {
        const std::string& file = files[i];
        std::string text = read_repo_text_or_empty(resolved, unescape_path_text(file));
        std::optional<RegexMatch> match = may_start_server(text) ? server.find(text) : std::nullopt;
        const auto entry_at = [&](std::string_view kind, const RegexMatch& at) {
          const std::size_t line = 1 + std::count(text.begin(), text.begin() + at.start, '\n');
          return EntryPoint{.kind = std::string(kind),
                            .path = file,
                            .evidence = fmt::format("`{}` at {}:{}", trim(at.text), file, line)};
        };
        if (report.language == Language::Go && text.find("package main") == std::string::npos) {
          if (match) reached[i] = entry_at("server", *match);
          return;
        }
        std::string_view kind = "server";
        if (!match) {
          kind = "cli";
          match = cli.find(text);
        }
        if (!match) return;
        found[i] = entry_at(kind, *match);
      });
  for (std::optional<EntryPoint>& entry : found)
    if (entry && !covered(entries, *entry)) entries.push_back(std::move(*entry));
  add_reached_servers(report, files, reached, entries);
}

std::string shape_of(const std::vector<EntryPoint>& entries) {
  auto any_of_kind = [&](std::string_view kind) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const EntryPoint& e) { return e.kind == kind; });
  };
  if (any_of_kind("server")) return "server";
  if (any_of_kind("cli")) return "cli";
  return "library";
}

// The units other than keep units, grouped with the units they import in a cycle, in wave
// order.
std::vector<Piece> cut_pieces(const Report& report) {
  std::vector<const UnitReport*> scope;
  std::map<std::string_view, std::size_t> index_of;
  for (const UnitReport& unit : report.units) {
    if (unit.status == model::UnitStatus::Keep) continue;
    index_of.emplace(unit.id, scope.size());
    scope.push_back(&unit);
  }
  std::vector<std::vector<std::size_t>> deps(scope.size());
  for (std::size_t i = 0; i < scope.size(); ++i) {
    std::set<std::size_t> imported;
    for (const std::string& id : scope[i]->internal_deps) {
      auto it = index_of.find(id);
      if (it != index_of.end() && it->second != i) imported.insert(it->second);
    }
    deps[i].assign(imported.begin(), imported.end());
  }
  Waves waves = order_units_in_waves(deps);

  std::vector<Piece> pieces;
  std::set<std::vector<std::size_t>> formed;
  for (std::size_t i = 0; i < scope.size(); ++i) {
    std::vector<std::size_t> group = waves.group(i);
    if (group.empty()) group.push_back(i);
    std::sort(group.begin(), group.end());
    if (!formed.insert(group).second) continue;
    Piece piece{.wave = scope[i]->wave, .tangled = group.size() >= 2};
    for (std::size_t member : group) {
      piece.units.push_back(scope[member]->id);
      piece.loc += scope[member]->loc;
    }
    pieces.push_back(std::move(piece));
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    if (a.wave != b.wave) return a.wave < b.wave;
    return a.units < b.units;
  });
  return pieces;
}

}  // namespace

model::WholeApp detect_entry_points(const std::filesystem::path& root, const Report& report) {
  model::WholeApp app;
  app.entry_points = find_entry_points(root, report.language);
  scan_unit_files(root, report, app.entry_points);
  app.shape = shape_of(app.entry_points);
  if (app.shape == "library") {
    for (const model::PackageReport& package : report.packages) {
      app.entry_points.push_back({.kind = "library",
                                  .path = package.dir.empty() ? "." : package.dir,
                                  .name = package.name,
                                  .evidence = std::string(kLibraryEvidence)});
    }
  }
  return app;
}

model::WholeApp detect_whole_app_shape(const std::filesystem::path& root, const Report& report) {
  model::WholeApp app = detect_entry_points(root, report);
  app.dependencies = group_dependencies(report, declared_dependency_names(root, report.language));
  app.pieces = cut_pieces(report);
  app.decisions = whole_app_decisions(root, report, app);
  return app;
}

}  // namespace zelvane::whole_app
