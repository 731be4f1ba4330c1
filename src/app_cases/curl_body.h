// The request bodies of documented curl lines: files named with "@" (only inside the
// repository), the form fields of -F, --form and --form-string, and the multipart/form-data
// body they make.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::app_record {

/// One form field, in the order the options appear.
struct FormPart {
  /// As written before the first "=": not trimmed, not unquoted, never empty.
  std::string name;
  /// The field's value or a file's bytes.
  std::string content;
  /// Present when the part is sent as a file.
  std::optional<std::string> filename;
  std::optional<std::string> content_type;

  bool operator==(const FormPart&) const = default;
};

/// The folders a curl line's file references are resolved against.
struct RequestFileContext {
  /// The repository root as the caller gives it.
  std::filesystem::path root;
  /// The folder of the document holding the line (the root when it has none).
  std::filesystem::path doc_folder;
  /// The canonical form of `root`; `root` itself when it cannot be made canonical.
  std::filesystem::path canonical_root;
};

/// The context for a line of the document in `doc_folder` of the repository `root`.
RequestFileContext request_file_context(const std::filesystem::path& root,
                                        const std::filesystem::path& doc_folder);

/// The bytes of the file `path` names, looked for below the root and then below the document's
/// folder. Nothing for an absolute path, a ".." component, a file whose real path leaves the
/// repository, anything but a regular file, or a failed read.
std::optional<std::string> read_request_file(const RequestFileContext& context,
                                             std::string_view path);

/// Cuts `text` at every ";" outside double quotes (inside them a backslash takes the next byte
/// along). Pieces keep their quotes and white space; empty pieces are kept.
std::vector<std::string> split_form_params(std::string_view text);

/// The text between the quotes of a double-quoted `text`, with \" and \\ unescaped; any other
/// text unchanged.
std::string unquote_form_value(std::string_view text);

/// The content type of a file by its extension (ASCII case ignored); "application/octet-stream"
/// for one not in the table or none.
std::string content_type_for_path(std::string_view path);

/// One form field of `-F`/`--form` (`literal` false) or `--form-string` (`literal` true):
/// `name=value` with the `type=` and `filename=` parameters, `@file` as a file upload and
/// `<file` as a plain field holding the file's bytes. Nothing for a field without a name, a
/// `headers=` or `encoder=` parameter, or a file `read_request_file` refuses.
std::optional<FormPart> parse_form_field(const RequestFileContext& context, std::string_view spec,
                                         bool literal);

/// The multipart/form-data body of `parts` and its boundary: the first of
/// "----ZelvaneFormBoundary7MA4YWxkTrZu0gW", "----ZelvaneFormBoundary1", ... that no part's
/// content holds.
struct MultipartBody {
  std::string boundary;
  std::string bytes;
};
MultipartBody build_multipart_body(const std::vector<FormPart>& parts);

/// `text` without CR and LF, with backslashes and double quotes escaped by a backslash.
std::string escape_disposition_value(std::string_view text);

/// A content type the user gave beside form options, with its own boundary parameters replaced
/// by `boundary`; an empty media type becomes "multipart/form-data".
std::string multipart_content_type(std::string_view value, std::string_view boundary);

}  // namespace zelvane::app_record
