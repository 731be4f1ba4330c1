/*
 * Turns the file references and form options of a curl line into request bytes. parse_form_field
 * cuts a field into pieces with split_form_params, unquotes them and loads any named file through
 * read_request_file, which needs the context made by request_file_context. build_multipart_body
 * then joins the finished parts under a boundary chosen by looking at their contents, so it has to
 * run after every part is known. multipart_content_type puts that same boundary into a content
 * type the user gave.
 */
#include "app_cases/curl_body.h"

#include <fmt/format.h>

#include <system_error>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"
#include "paths/canonical.h"
#include "paths/file_io.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFirstBoundary = "----ZelvaneFormBoundary7MA4YWxkTrZu0gW";

struct ExtensionType {
  std::string_view extension;
  std::string_view content_type;
};

// Extensions stay in lower case here, because content_type_for_path lowers only the file's
// extension before comparing.
constexpr ExtensionType kContentTypes[] = {
    {"png", "image/png"},         {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"webp", "image/webp"},     {"pdf", "application/pdf"},
    {"json", "application/json"}, {"xml", "application/xml"}, {"html", "text/html"},
    {"htm", "text/html"},         {"txt", "text/plain"},      {"csv", "text/plain"},
};

// A line break left in a part's name, filename or type would end its header line early and change
// the layout of the body.
std::string without_cr_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Compares whole path components, so a name such as "a..b" is accepted while "docs/../notes.txt"
// is not.
bool has_parent_component(const fs::path& path) {
  for (const fs::path& part : path)
    if (part == "..") return true;
  return false;
}

// The text after `prefix` in `t`, trimmed and unquoted.
std::string parameter_value(std::string_view t, std::string_view prefix) {
  return unquote_form_value(trim(t.substr(prefix.size())));
}

}  // namespace

RequestFileContext request_file_context(const fs::path& root, const fs::path& doc_folder) {
  std::error_code error;
  fs::path canonical = fs::canonical(root, error);
  return RequestFileContext{root, doc_folder, error ? root : canonical};
}

std::optional<std::string> read_request_file(const RequestFileContext& context,
                                             std::string_view path) {
  fs::path named{std::string(path)};
  if (named.is_absolute() || has_parent_component(named)) return std::nullopt;
  // The root comes first, so a file present in both places is read from the root.
  for (const fs::path& base : {context.root, context.doc_folder}) {
    std::error_code error;
    // Resolving symbolic links before the prefix check means a link inside the repository is
    // judged by where its target lies. A missing file is an error here and moves the search on to
    // the next folder.
    fs::path real = fs::canonical(base / named, error);
    if (error || !paths::path_starts_with(real, context.canonical_root)) continue;
    if (!fs::is_regular_file(real, error)) continue;
    // The first regular file found settles the result; if reading it fails, the document's folder
    // is not tried.
    return paths::try_read_file(real);
  }
  return std::nullopt;
}

std::vector<std::string> split_form_params(std::string_view text) {
  // Starting with one empty piece means the result is never empty, so callers may use front() even
  // for empty text.
  std::vector<std::string> pieces(1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escaped quote must not close the quoted run: in "x;\";y" both semicolons stay inside one
    // piece.
    if (quoted && c == '\\' && i + 1 < text.size()) {
      pieces.back() += c;
      pieces.back() += text[++i];
    } else if (c == '"') {
      quoted = !quoted;
      pieces.back() += c;
    } else if (c == ';' && !quoted) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

std::string unquote_form_value(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::string(text);
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      // A backslash as the last byte has nothing to escape and leaves no closing quote, so the
      // text is returned unchanged.
      if (i + 1 == text.size()) break;
      char next = text[++i];
      // The backslash is dropped only before a quote or another backslash; \d keeps both bytes.
      if (next != '"' && next != '\\') out += c;
      out += next;
    } else if (c == '"') {
      // The closing quote has to be the last byte. Otherwise, as in "a"b, the partly built result
      // is given up and the input returned as it was.
      if (i + 1 == text.size()) return out;
      break;
    } else {
      out += c;
    }
  }
  return std::string(text);
}

std::string content_type_for_path(std::string_view path) {
  // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is
  // taken. Looking at the last component alone keeps the dot of a folder such as dir.v2 out of the
  // search.
  std::string_view last = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && is_valid_utf8(last)) {
    std::string extension = ascii_lower(last.substr(dot + 1));
    for (const ExtensionType& row : kContentTypes)
      if (row.extension == extension) return std::string(row.content_type);
  }
  return "application/octet-stream";
}

std::optional<FormPart> parse_form_field(const RequestFileContext& context, std::string_view spec,
                                         bool literal) {
  std::size_t equals = spec.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  FormPart part;
  part.name = std::string(spec.substr(0, equals));
  std::string_view rest = spec.substr(equals + 1);
  if (literal) {
    part.content = std::string(rest);
    return part;
  }
  std::vector<std::string> pieces = split_form_params(rest);
  const std::string& value = pieces.front();
  std::string extra;
  std::optional<std::string> given_type;
  std::optional<std::string> given_filename;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view t = trim(pieces[i]);
    // A bare "type=" also lands here and gives an empty type, which differs from no type at all.
    if (t.size() > 4 && t.starts_with("type=")) {
      given_type = parameter_value(t, "type=");
    } else if (t.size() > 8 && t.starts_with("filename=")) {
      given_filename = parameter_value(t, "filename=");
    } else if (t.size() >= 8 && (t.starts_with("headers=") || t.starts_with("encoder="))) {
      return std::nullopt;
    } else if (!given_type) {
      // An unknown parameter ahead of any type belongs to the value and is put back untrimmed, so
      // "a;b" becomes "a" plus ";b". After a type it extends that type instead, which keeps
      // "text/plain;charset=utf-8" whole.
      extra += ';';
      extra += pieces[i];
    } else {
      *given_type += ';';
      *given_type += t;
    }
  }
  // The marker is tested before unquoting, so a value written as "@x" inside quotes is plain text
  // and not a file.
  if (!value.empty() && (value.front() == '@' || value.front() == '<')) {
    std::string path = unquote_form_value(std::string_view(value).substr(1)) + extra;
    std::optional<std::string> content = read_request_file(context, path);
    if (!content) return std::nullopt;
    part.content = std::move(*content);
    // A "<" field returns before the filename is looked at, so a given filename= is dropped.
    if (value.front() == '<') {
      part.content_type = std::move(given_type);
      return part;
    }
    if (given_filename) {
      part.filename = std::move(given_filename);
    } else {
      std::string last = utf8_lossy(fs::path(path).filename().string());
      part.filename = last.empty() ? path : last;
    }
    // The type follows the path that was read, not a filename= given beside it.
    part.content_type = given_type ? std::move(*given_type) : content_type_for_path(path);
    return part;
  }
  // A plain value may carry a filename and a type as well; no type is guessed for it.
  part.content = unquote_form_value(value) + extra;
  part.filename = std::move(given_filename);
  part.content_type = std::move(given_type);
  return part;
}

MultipartBody build_multipart_body(const std::vector<FormPart>& parts) {
  MultipartBody body{std::string(kFirstBoundary), {}};
  // Each new candidate is checked against all parts again, since a later one may also occur in the
  // data. The loop ends because finite contents can hold only finitely many candidates.
  for (unsigned counter = 1;; ++counter) {
    bool clash = false;
    for (const FormPart& part : parts)
      clash = clash || part.content.find(body.boundary) != std::string::npos;
    if (!clash) break;
    body.boundary = fmt::format("----ZelvaneFormBoundary{}", counter);
  }
  std::string& out = body.bytes;
  for (const FormPart& part : parts) {
    out += "--" + body.boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + escape_disposition_value(part.name) + '"';
    if (part.filename) out += "; filename=\"" + escape_disposition_value(*part.filename) + '"';
    out += "\r\n";
    if (part.content_type) out += "Content-Type: " + without_cr_lf(*part.content_type) + "\r\n";
    out += "\r\n";
    out += part.content;
    out += "\r\n";
  }
  // The two extra dashes mark the end of the body; with no parts this line is the whole body.
  out += "--" + body.boundary + "--\r\n";
  return body;
}

std::string escape_disposition_value(std::string_view text) {
  std::string out;
  for (char c : without_cr_lf(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string multipart_content_type(std::string_view value, std::string_view boundary) {
  std::vector<std::string> pieces = split_form_params(value);
  std::string out(trim(pieces.front()));
  if (out.empty()) out = "multipart/form-data";
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view t = trim(pieces[i]);
    if (t.empty()) continue;
    // Without "=" find gives npos and the whole piece is compared, so a lone "boundary" is dropped
    // too. Our own boundary is added last and is then the only one.
    if (ascii_lower(trim(t.substr(0, t.find('=')))) == "boundary") continue;
    out += "; ";
    out += t;
  }
  out += "; boundary=";
  out += boundary;
  return out;
}

}  // namespace zelvane::app_record
