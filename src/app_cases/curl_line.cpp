/*
 * Reads one documented curl command line into the HTTP request it would send to a local server, or
 * gives nothing when any part of it is not understood. parse_curl_case splits the line into shell
 * words and walks them once, gathering method, URL, headers and body pieces in a CurlRequest
 * through apply_option. Only after the walk are the URL reduced to a path, the body assembled and
 * the defaults filled in, because these depend on options that may stand anywhere on the line.
 */
#include "app_cases/curl_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app_cases/curl_body.h"
#include "base/ascii.h"
#include "base/text.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

namespace {

using Headers = std::map<std::string, std::string>;

// Spellings with the same effect share one value, so apply_option handles each behaviour once.
// Ignored still takes its value word, which would otherwise be read as the URL.
enum class Option {
  Method,
  Header,
  UserAgent,
  Cookie,
  Referer,
  Data,
  DataBinary,
  DataRaw,
  Json,
  Form,
  FormString,
  Ignored,
};

struct OptionRow {
  std::string_view word;
  Option option;
};

// The options that take the next word as their value.
constexpr OptionRow kValueOptions[] = {
    {"-X", Option::Method},
    {"--request", Option::Method},
    {"-H", Option::Header},
    {"--header", Option::Header},
    {"-A", Option::UserAgent},
    {"--user-agent", Option::UserAgent},
    {"-b", Option::Cookie},
    {"--cookie", Option::Cookie},
    {"-e", Option::Referer},
    {"--referer", Option::Referer},
    {"-d", Option::Data},
    {"--data", Option::Data},
    {"--data-ascii", Option::Data},
    {"--data-binary", Option::DataBinary},
    {"--data-raw", Option::DataRaw},
    {"--json", Option::Json},
    {"-F", Option::Form},
    {"--form", Option::Form},
    {"--form-string", Option::FormString},
    {"-o", Option::Ignored},
    {"--output", Option::Ignored},
    {"-w", Option::Ignored},
    {"--write-out", Option::Ignored},
    {"-m", Option::Ignored},
    {"--max-time", Option::Ignored},
    {"--connect-timeout", Option::Ignored},
};

// These take no value and are skipped without any effect on the request.
constexpr std::string_view kFlagOptions[] = {
    "--silent",   "--show-error", "--include", "--verbose",
    "--location", "--insecure",   "--fail",    "--no-progress-meter",
};

// The IPv6 entry keeps its brackets because local_path leaves them on the host.
constexpr std::string_view kLocalHosts[] = {"localhost", "127.0.0.1", "0.0.0.0", "[::1]"};

// The state gathered while walking the words of one line.
struct CurlRequest {
  // Stays empty unless the line names a method, so that the default can depend on whether there is
  // a body.
  std::optional<std::string> method;
  std::optional<std::string> url;
  // Keys keep the spelling they were given, and a repeated name in the same spelling replaces the
  // earlier value.
  Headers headers;
  std::vector<std::string> data;
  std::vector<FormPart> form;
};

// True for "-sS", where each letter is a known flag. "-so" fails because o takes a value, and the
// line is then refused instead of misreading the next word.
bool is_flag_cluster(std::string_view word) {
  return word.size() > 1 && word.front() == '-' && std::ranges::all_of(word.substr(1), [](char c) {
           return std::string_view("sSivLfk").find(c) != std::string_view::npos;
         });
}

// Returns the name as the line spelled it, so the caller can update that same entry and not add a
// second one. The pointer refers into the map and lasts as long as the entry.
const std::string* find_content_type_header(const Headers& headers) {
  for (const auto& [name, value] : headers)
    if (ascii_iequals(name, "content-type")) return &name;
  return nullptr;
}

// An entry already present under this name is kept, so a header set before --json wins; one given
// after it overwrites the default through insert_or_assign.
void insert_json_if_absent(Headers& headers, const std::string& name) {
  headers.try_emplace(name, "application/json");
}

// Matches curl, which drops these bytes when -d reads a file but keeps them for --data-binary.
void strip_nul_cr_lf(std::string& bytes) {
  std::erase_if(bytes, [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
}

// Applies one option with its value; false makes the line unreadable.
bool apply_option(CurlRequest& request, Option option, const std::string& value,
                  const RequestFileContext& context) {
  switch (option) {
    case Option::Method:
      request.method = value;
      return true;
    case Option::Header: {
      std::size_t colon = value.find(':');
      if (colon == std::string::npos) return false;
      std::string_view text(value);
      request.headers.insert_or_assign(std::string(trim(text.substr(0, colon))),
                                       std::string(trim(text.substr(colon + 1))));
      return true;
    }
    case Option::UserAgent:
      request.headers.insert_or_assign("User-Agent", value);
      return true;
    case Option::Cookie:
      request.headers.insert_or_assign("Cookie", value);
      return true;
    case Option::Referer:
      request.headers.insert_or_assign("Referer", value);
      return true;
    case Option::Data:
    case Option::DataBinary:
    case Option::Json: {
      // A leading "@" names a file for these three options; --data-raw goes to its own case below
      // and keeps the "@" as text.
      if (value.empty() || value.front() != '@') {
        request.data.push_back(value);
      } else {
        std::optional<std::string> bytes =
            read_request_file(context, std::string_view(value).substr(1));
        if (!bytes) return false;
        if (option == Option::Data) strip_nul_cr_lf(*bytes);
        request.data.push_back(std::move(*bytes));
      }
      if (option == Option::Json) {
        insert_json_if_absent(request.headers, "Content-Type");
        insert_json_if_absent(request.headers, "Accept");
      }
      return true;
    }
    case Option::DataRaw:
      request.data.push_back(value);
      return true;
    case Option::Form:
    case Option::FormString: {
      std::optional<FormPart> part = parse_form_field(context, value, option == Option::FormString);
      if (!part) return false;
      request.form.push_back(std::move(*part));
      return true;
    }
    case Option::Ignored:
      return true;
  }
  return false;
}

// The path with query of a local URL; nothing for another scheme or host.
std::optional<std::string> local_path(std::string_view url) {
  std::string_view rest = url;
  // The scheme is optional, so "localhost:8080/x" is accepted as it stands.
  if (std::size_t scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    std::string_view scheme = url.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    rest = url.substr(scheme_end + 3);
  }
  // A fragment is not sent to the server; without "#" the npos length keeps the whole text.
  rest = rest.substr(0, rest.find('#'));
  // The min turns npos into the length, which keeps the second substr in range for a URL with no
  // path or query.
  std::size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path = rest.substr(authority_end);
  std::string_view host;
  // An IPv6 host has colons of its own, so it is cut at the bracket and not at the first colon.
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  // The whole host has to match, so "localhost.example" and "user@localhost" are both refused.
  if (std::ranges::find(kLocalHosts, host) == std::end(kLocalHosts)) return std::nullopt;
  // A bare host gives "/", and "localhost?x=1" gives "/?x=1".
  if (!path.starts_with('/')) return fmt::format("/{}", path);
  return std::string(path);
}

}  // namespace

std::optional<HttpInput> parse_curl_case(std::string_view line, const std::filesystem::path& root,
                                         const std::filesystem::path& doc_folder) {
  std::optional<std::vector<process::ShellToken>> tokens = process::shell_split(line);
  if (!tokens || tokens->empty()) return std::nullopt;
  // A pipe or other shell operator anywhere refuses the line, since the words after it are not
  // arguments of curl.
  if (std::ranges::any_of(*tokens, &process::ShellToken::is_operator)) return std::nullopt;
  const std::vector<process::ShellToken>& words = *tokens;
  if (words.front().text != "curl") return std::nullopt;

  RequestFileContext context = request_file_context(root, doc_folder);
  CurlRequest request;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i].text;
    // Exact option words are tried before the attached forms, so "-X" takes the next word while
    // "-XPOST" falls through to its own branch below.
    auto row = std::ranges::find(kValueOptions, word, &OptionRow::word);
    if (row != std::end(kValueOptions)) {
      if (i + 1 == words.size()) return std::nullopt;
      // Stepping over the value here means one that starts with a dash is not read as an option.
      if (!apply_option(request, row->option, words[++i].text, context)) return std::nullopt;
    } else if (std::ranges::find(kFlagOptions, word) != std::end(kFlagOptions)) {
      continue;
    } else if (word.size() > 2 && word.starts_with("-X")) {
      request.method = word.substr(2);
    } else if (word.size() > 2 && word.starts_with("-H")) {
      if (!apply_option(request, Option::Header, word.substr(2), context)) return std::nullopt;
    } else if (word.size() >= 3 && word.starts_with("-F")) {
      if (!apply_option(request, Option::Form, word.substr(2), context)) return std::nullopt;
    } else if (word.size() > 1 && word.front() == '-') {
      // An unknown option refuses the whole line, because it could change the request in a way not
      // modelled here.
      if (word.starts_with("--") || !is_flag_cluster(word)) return std::nullopt;
    } else if (word == "-") {
      return std::nullopt;
    } else {
      // When several URLs appear, the last one wins.
      request.url = word;
    }
  }
  // One request cannot carry both a data body and a form body.
  if (!request.data.empty() && !request.form.empty()) return std::nullopt;
  if (!request.url) return std::nullopt;
  std::optional<std::string> path = local_path(*request.url);
  if (!path) return std::nullopt;

  HttpInput input;
  input.path = std::move(*path);
  std::optional<std::string> body;
  if (!request.form.empty()) {
    // The body is built first because the header must name the boundary picked for it.
    MultipartBody multipart = build_multipart_body(request.form);
    if (const std::string* name = find_content_type_header(request.headers)) {
      std::string& value = request.headers.at(*name);
      value = multipart_content_type(value, multipart.boundary);
    } else {
      request.headers.insert_or_assign(
          "Content-Type", fmt::format("multipart/form-data; boundary={}", multipart.boundary));
    }
    body = std::move(multipart.bytes);
  } else if (!request.data.empty()) {
    // Repeated data options join into one body: "a=1" and "b=2" become "a=1&b=2".
    body = join(request.data, "&");
    // After --json a content type is already present, so the form default is left out.
    if (!find_content_type_header(request.headers))
      request.headers.insert_or_assign("Content-Type", "application/x-www-form-urlencoded");
  }
  // An explicit method wins. Otherwise the presence of a body decides, not its length: -d with an
  // empty value still gives POST.
  input.method = request.method ? std::move(*request.method) : (body ? "POST" : "GET");
  input.headers = std::move(request.headers);
  if (body) set_body_bytes(input, std::move(*body));
  return input;
}

}  // namespace zelvane::app_record
