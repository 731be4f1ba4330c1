/*
 * Edits TS/JS sources in place so that calls to their exported functions are captured, and puts
 * them back afterwards. js_capture_shim groups the exports by file and, under a lock, restores any
 * leftover block, saves a backup and writes the source with a block appended. The guard it returns
 * restores those sources when it goes away. Restoring rebuilds the instrumented text from the
 * backup and compares it with the file, so the code that builds a block and the code that
 * recognises one must change together.
 */
#include "languages/ts/driver/capture_shim.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/regex.h"
#include "base/text.h"
#include "languages/ts/front/exports.h"
#include "model/language.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupSuffix = ".zelvane-backup";

// The suffix is added to the whole file name, extension included: "cart.ts" is saved as
// "cart.ts.zelvane-backup" in the same folder.
fs::path backup_path(const fs::path& source) {
  fs::path backup = source;
  backup += kBackupSuffix;
  return backup;
}

/// The whole content of `path`, a regular file; throws the file error without context.
std::string read_bytes(const fs::path& path) {
  return paths::read_whole_regular_file(path, paths::FinalLink::Follow);
}

// A file that is already gone counts as removed: remove then returns false without setting the
// error code, and only a real error throws.
void remove_file(const fs::path& path) {
  with_file_context(FileAction::Removing, path, [&] {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) throw Error::from_code(ec);
  });
}

/// The identifiers of the codec that become the block's own names or reach the globals.
std::string_view renamed_identifier(std::string_view name) {
  if (name == "enc") return "__zvEnc";
  if (name == "MARKERS") return "__zvMarkers";
  if (name == "looksLikeMarker") return "__zvLooksLikeMarker";
  return {};
}

/// The block's codec, made once.
const std::string& capture_codec() {
  static const std::string codec =
      js_capture_codec(template_text(Template::kLanguagesTsDriverCodecMjs));
  return codec;
}

std::string edited_since_message(const fs::path& source, const fs::path& backup) {
  return fmt::format(
      "{} still has the capture block of a `record --from-tests` run that was stopped, and was "
      "edited since: remove the block (the file as it was before that run is {}), then run again",
      display_path(source), display_path(backup));
}

/// The lock file that serialises captures of `key`, a source's canonical (or absolute) path.
fs::path lock_path_for(const fs::path& key) {
  // The lock name depends on the path alone, so separate processes capturing the same file and
  // sharing a temporary folder meet at the same lock. The first 16 digest bytes give 32 hex
  // digits, which keeps the name short however long the path is.
  const Sha256::Digest digest = sha256(key.native());
  std::string hex;
  for (size_t i = 0; i < 16; ++i)
    hex += fmt::format("{:02x}", digest[i]);
  return fs::temp_directory_path() / fmt::format("zelvane-from-tests-{}.lock", hex);
}

/// The functions `text` exports through the CommonJS exports object; none when it cannot be
/// parsed (its declarations are still found by their text).
std::vector<std::string> commonjs_exports_of(std::string_view file, std::string_view text) {
  try {
    return ts::exports_through_exports_object(file, text);
  } catch (const Error&) {
    return {};
  }
}

/// The top-level variables among `names` that `text` binds to a function written in place; none
/// when it cannot be parsed.
std::vector<ts::FunctionVariable> function_variables_of(std::string_view file,
                                                        std::string_view text,
                                                        std::span<const std::string> names) {
  try {
    return ts::function_variables(file, text, names);
  } catch (const Error&) {
    return {};
  }
}

/// `text` with the `const` of each of `variables` made `let` (padded to its length, so that
/// lines and columns stay), for the capture block to set the binding to its wrapper.
std::string with_settable_bindings(std::string_view text,
                                   const std::vector<ts::FunctionVariable>& variables) {
  std::string out(text);
  for (const ts::FunctionVariable& variable : variables)
    if (variable.const_keyword && out.compare(*variable.const_keyword, 5, "const") == 0)
      out.replace(*variable.const_keyword, 5, "let  ");
  return out;
}

/// The names a capture block sets to their wrappers (`  f = __zvWrap('f', f)`).
std::vector<std::string> names_set_by(std::string_view block) {
  // Matches the assignment lines that js_capture_block writes, with their two leading spaces.
  // Lines that wrap through module.exports start with "  if (" and are left out, since they set no
  // binding.
  static const Regex kSet(R"((?m)^  ([A-Za-z_$][\w$]*) = __zvWrap\(')");
  std::vector<std::string> names;
  for (const Captures& c : kSet.captures_all(block))
    names.emplace_back(c.text(1));
  return names;
}

// One source file with its exported names in manifest order. The file is kept as the manifest
// first spells it, for messages and for the parser.
struct SourceGroup {
  std::string file;
  std::vector<std::string> names;
};

}  // namespace

// The body runs before the members are destroyed, so the locks are still held while the sources
// are restored. Exceptions are caught per file because one leaving a destructor would end the
// program. A guard that was moved from has an empty list and restores nothing.
CaptureGuard::~CaptureGuard() {
  for (const fs::path& source : instrumented) {
    try {
      restore_instrumented_file(source);
    } catch (const Error& e) {
      std::fprintf(stderr, "%s\n", e.render().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "restoring %s: %s\n", display_path(source).c_str(), e.what());
    }
  }
}

std::string js_capture_codec(std::string_view node_codec) {
  std::string codec(node_codec);
  // Walks line by line to the first line that begins with the dec declaration and cuts the text
  // there. Encoding is all that a capture needs, so whatever follows goes too.
  for (size_t at = 0; at < codec.size();) {
    if (std::string_view(codec).substr(at).starts_with("const dec = ")) {
      codec.resize(at);
      break;
    }
    const size_t end = codec.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Pairs of exact codec text and its replacement; an entry whose text is absent changes nothing,
  // so the table must follow the codec template. Most entries throw where the codec would write a
  // marker. Array.from is used because map skips holes: for [1,,3] it also visits the middle
  // element, as undefined.
  constexpr std::pair<std::string_view, std::string_view> kRefusals[] = {
      {"return { $function: v.name }", "throw new Error('not data')"},
      {"return { $symbol: String(v.description) }", "throw new Error('not data')"},
      {"return { $cycle: true }", "throw new Error('not data')"},
      {"return { $regexp: String(v) }", "throw new Error('not data')"},
      {"return { $error: v.message }", "throw new Error('not data')"},
      {"if (Array.isArray(v)) return v.map(x => enc(x, next))",
       "if (Array.isArray(v)) return Array.from(v, x => enc(x, next))"},
      {"kind: v.constructor.name,", "kind: __zvTypedName.call(v),"},
      {"const plain = Object.fromEntries(",
       "if (Object.prototype.toString.call(v) !== '[object Object]' || typeof v.toJSON === "
       "'function') throw new Error('not data')\n  const plain = Object.fromEntries("},
  };
  // Must come before the renaming below: the table looks for the codec's own names such as enc,
  // and the text it inserts needs its globals rewritten as well.
  for (const auto& [from, to] : kRefusals)
    codec = replace_all(codec, from, to);

  // Quoted strings and line comments are matched first, without a group, so that names inside them
  // are copied unchanged. Only a bare name fills group 1: in "new Error('not data')" just Error is
  // rewritten, giving "new globalThis.Error('not data')".
  static const Regex kNames(
      R"('[^']*'|//[^\n]*|\b(enc|MARKERS|looksLikeMarker|Array|ArrayBuffer|Buffer|DataView|Date|)"
      R"(Error|Map|Number|Object|RegExp|Set|String|Uint8Array)\b)");
  std::string out;
  size_t copied = 0;
  for (const Captures& match : kNames.captures_all(codec)) {
    const RegexMatch whole = *match.get(0);
    out.append(codec, copied, whole.start - copied);
    copied = whole.end;
    if (!match.get(1)) {
      out += whole.text;
      continue;
    }
    const std::string_view name = match.text(1);
    const std::string_view renamed = renamed_identifier(name);
    // The block shares the scope of the source it is appended to, where a top-level Map or Error
    // would hide the built-in one; going through globalThis avoids that. The codec's own names get
    // a prefix so as not to clash with the source's.
    if (renamed.empty())
      out += fmt::format("globalThis.{}", name);
    else
      out += renamed;
  }
  out.append(codec, copied);
  return out;
}

std::string js_capture_block(std::span<const std::string> names,
                             std::span<const std::string> on_exports) {
  std::string wraps;
  for (const std::string& name : names) {
    // The wrapper puts itself on the exports object in place of the function it wraps.
    if (std::find(on_exports.begin(), on_exports.end(), name) != on_exports.end()) {
      // In an ES module there is no module variable; typeof tests for that without throwing, and
      // the line then does nothing.
      wraps += fmt::format(
          "  if (typeof module === 'object' && module !== null && module.exports != null) "
          "__zvWrap('{}', module.exports.{})\n",
          name, name);
    } else {
      // For "total" this writes "  total = __zvWrap('total', total)". names_set_by reads this
      // exact shape back when a source is restored.
      wraps += fmt::format("  {} = __zvWrap('{}', {})\n", name, name, name);
    }
  }
  return fill_template(Template::kLanguagesTsDriverCaptureBlockMjs, {{"max_seen", "100000"},
                                                                     {"max_seen_bytes", "67108864"},
                                                                     {"default_cap", "1073741824"},
                                                                     {"codec", capture_codec()},
                                                                     {"wraps", wraps}});
}

std::string instrumented_source(std::string_view original, std::string_view file_name,
                                std::string_view block) {
  std::string out;
  std::string_view rest = original;
  // JavaScript accepts a #! line only at the very start of a file, so it is moved over first and
  // the TypeScript comment goes below it.
  if (rest.starts_with("#!")) {
    const size_t end = rest.find('\n');
    const size_t cut = end == std::string_view::npos ? rest.size() : end + 1;
    out += rest.substr(0, cut);
    rest.remove_prefix(cut);
  }
  const std::optional<std::string_view> extension = file_extension(file_name);
  // TypeScript rejects assigning to a declared function, which the block does, and the comment has
  // effect only above the first statement.
  if (extension == "ts" || extension == "tsx" || extension == "mts") out += "// @ts-nocheck\n";
  out += rest;
  // Added even when the source already ends in a line end, so the marker starts on a line of its
  // own and restoring can rebuild the same bytes.
  out += '\n';
  out += block;
  return out;
}

void write_file_atomic(const fs::path& path, std::string_view bytes) {
  fs::path target = path;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    // Replacing the link's own path would turn the link into a plain file, so the write goes to
    // the file it points to. If the link can't be resolved, the path is used as given.
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  const fs::path parent = target.parent_path();
  // A bare file name has no parent part, and there is no folder to create for it.
  if (!parent.empty()) {
    with_file_context(FileAction::Creating, parent, [&] {
      std::error_code create_ec;
      fs::create_directories(parent, create_ec);
      if (create_ec) throw Error::from_code(create_ec);
    });
  }
  with_file_context(FileAction::Writing, target,
                    [&] { paths::write_file_atomically(target, bytes); });
}

void restore_instrumented_file(const fs::path& source) {
  const fs::path backup = backup_path(source);
  std::string original;
  try {
    original = read_bytes(backup);
  } catch (const Error&) {
    // Without a readable backup there is nothing to put back, so the source is left as it is, even
    // if it holds a block.
    return;
  }
  // The backup may be the only clean copy: it stays whenever the source cannot be checked.
  const std::string current =
      with_file_context(FileAction::Reading, source, [&] { return read_bytes(source); });
  // No marker means that the source holds no block, for example after a stop between writing the
  // backup and writing the source. Only the backup is left over.
  const size_t marker = current.find(kCaptureMarkerLine);
  if (marker == std::string::npos) {
    remove_file(backup);
    return;
  }
  // The block is taken from the file itself, not generated again, so one written with other
  // template text can still be recognised. The names it sets tell which const declarations had
  // been changed to let.
  const std::string_view block = std::string_view(current).substr(marker);
  const std::string unbound = with_settable_bindings(
      original, function_variables_of(source.filename().native(), original, names_set_by(block)));
  // 21 is the length of the closing line with its line end. A block that was cut short, text added
  // after it or an edit above it makes the comparison fail, and both files are kept for the user
  // to sort out.
  if (block.size() < 21 || !block.ends_with(kCaptureLastLine) ||
      instrumented_source(unbound, source.filename().native(), block) != current)
    throw Error(edited_since_message(source, backup));
  with_context([&] { write_file_atomic(source, original); },
               [&] { return fmt::format("restoring {}", display_path(source)); });
  // Removed last: if the restoring write fails, the backup is still there for another try.
  remove_file(backup);
}

CaptureGuard js_capture_shim(const model::Manifest& manifest,
                             std::vector<std::string>& not_captured) {
  // Keyed by resolved path, so two spellings of one file, or a link to it, share a single lock and
  // block. The map is ordered, so runs with overlapping files take their locks in the same order
  // and do not each wait for a lock the other holds.
  std::map<fs::path, SourceGroup> groups;
  for (const model::ExportedFn& fn : manifest.exports) {
    const fs::path joined = manifest.root / fn.file;
    if (joined.empty())
      throw Error::from_code(std::make_error_code(std::errc::no_such_file_or_directory));
    fs::path key = fs::absolute(joined);
    std::error_code ec;
    // A file that can't be resolved keeps its absolute path as key; the error then comes from
    // reading it below.
    if (fs::path canonical = fs::canonical(key, ec); !ec) key = std::move(canonical);
    SourceGroup& group = groups[key];
    if (group.names.empty()) group.file = fn.file;
    group.names.push_back(fn.name);
  }

  // Created before the loop so that an exception at a later file destroys it and restores the
  // files already done.
  CaptureGuard guard;
  for (const auto& [key, group] : groups) {
    const fs::path source = manifest.root / group.file;
    // Taken before looking for a leftover block, since the block of a capture still running would
    // otherwise be removed as if it had been abandoned.
    guard.locks.push_back(FileLock::acquire(lock_path_for(key)));
    restore_instrumented_file(source);
    const std::string text =
        with_file_context(FileAction::Reading, source, [&] { return read_bytes(source); });
    // A block can still be here when no backup was readable. Going on would save the instrumented
    // text as the original and append a second block.
    if (text.find(kCaptureMarkerLine) != std::string::npos)
      bail(
          "{} still has the capture block of a `record --from-tests` run that was stopped: "
          "remove it, then run again",
          display_path(source));

    std::vector<std::string> wrapped;
    std::optional<std::vector<std::string>> on_exports;
    const std::vector<ts::FunctionVariable> variables =
        function_variables_of(group.file, text, group.names);
    std::vector<ts::FunctionVariable> settable;
    for (const std::string& name : group.names) {
      // A text search, so it also works on a source that could not be parsed. It accepts "function
      // total(" and "function* total<T>(" but not "function totals(". The name is escaped because
      // JavaScript names may contain $.
      const Regex declaration(fmt::format(R"(\bfunction\s*\*?\s*{}\s*[<(])", Regex::escape(name)));
      if (!on_exports) on_exports = commonjs_exports_of(group.file, text);
      // A declared function that is also exported in place is wrapped on the exports object.
      const bool through_exports =
          std::find(on_exports->begin(), on_exports->end(), name) != on_exports->end();
      // A variable holding a function is set to the wrapper, a `const` one made `let` for the
      // length of the run.
      const auto variable = std::find_if(variables.begin(), variables.end(),
                                         [&](const auto& v) { return v.name == name; });
      // Names reached through the exports object are left out of settable: their wrapper replaces
      // a property, so the binding keeps its const.
      if (!through_exports && variable != variables.end()) {
        wrapped.push_back(name);
        settable.push_back(*variable);
      } else if (through_exports || declaration.is_match(text))
        wrapped.push_back(name);
      else
        not_captured.push_back(
            fmt::format("{} ({}): not a function declaration, so its binding cannot be wrapped",
                        name, group.file));
    }
    // Nothing here can be wrapped, so the file gets no block or backup, though its lock stays held
    // until the guard ends.
    if (wrapped.empty()) continue;

    // The backup has to be complete before the source changes, or a stop in between would lose the
    // original text.
    with_file_context(FileAction::BackingUp, source,
                      [&] { write_file_atomic(backup_path(source), text); });
    // Listed before the write, so that if the write fails the guard still visits this file and
    // clears away the backup just made.
    guard.instrumented.push_back(source);
    const std::string instrumented = instrumented_source(
        with_settable_bindings(text, settable), source.filename().native(),
        js_capture_block(wrapped, on_exports.value_or(std::vector<std::string>{})));
    with_context([&] { write_file_atomic(source, instrumented); },
                 [&] { return fmt::format("instrumenting {}", display_path(source)); });
  }
  return guard;
}

}  // namespace zelvane::harness
