/*
 * Checks how functions of a TS/JS unit are made to record their arguments, from text edits up to
 * whole runs under node. The first tests compare generated text: a source with its block appended,
 * and the encoder that block carries. The next ones run instrumented modules and read the raw
 * capture file. The js_capture_shim tests build a small tree and a manifest, let the returned
 * CaptureGuard live for one inner scope, and compare the sources during and after it. The last
 * tests cover the restore and the file writer on their own.
 */
#include "languages/ts/driver/capture_shim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "bridge/manifest.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Builds a manifest from (name, file) pairs, with each file relative to `root`. The order of the
// pairs is kept, which the shim test below uses to interleave two files. The language stays Ts for
// JavaScript sources too.
model::Manifest ts_manifest(const fs::path& root,
                            const std::vector<std::pair<std::string, std::string>>& exports) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.language = Language::Ts;
  for (const auto& [name, file] : exports) {
    model::ExportedFn fn;
    fn.name = name;
    fn.file = file;
    manifest.exports.push_back(fn);
  }
  return manifest;
}

// Gives the rendered text of a thrown Error, or a fixed text when nothing was thrown, so that a
// missing refusal fails the comparison with a readable message. Exceptions of other types pass
// through to gtest.
std::string error_text(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "(no error)";
}

// A shebang counts only at the very start of a file, so `// @ts-nocheck` goes after its line. One
// newline is put before the block even where the source ends with one: "x\n" in a.js becomes
// "x\n\nB".
TEST(InstrumentedSource, KeepsTheShebangFirstAndSilencesTypeScriptOnly) {
  struct Case {
    std::string file;
    std::string original;
    std::string want;
  } cases[] = {
      {"a.ts", "#!/usr/bin/env node\nx\n", "#!/usr/bin/env node\n// @ts-nocheck\nx\n\nB"},
      {"a.tsx", "x", "// @ts-nocheck\nx\nB"},
      {"a.mts", "#!node", "#!node// @ts-nocheck\n\nB"},
      {"a.cts", "#!node\nx", "#!node\nx\nB"},
      {"a.js", "x\n", "x\n\nB"},
      {"a.d.ts", "x", "// @ts-nocheck\nx\nB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(instrumented_source(c.original, c.file, "B"), c.want) << c.file;
}

// The block shares the module's top-level scope, where the module may declare a Map or Error of
// its own; reaching built-ins through globalThis keeps such a name from changing the encoder. The
// input mixes real uses with look-alikes that must stay: a comment, the string 'Set' and the name
// SetX.
TEST(JsCaptureCodec, CutsBeforeDecAndReachesGlobalsThroughGlobalThis) {
  const std::string codec = js_capture_codec(
      "\nconst enc = (v, stack = []) => {\n"
      "  if (typeof v === 'function') return { $function: v.name }\n"
      "  if (Array.isArray(v)) return v.map(x => enc(x, next)) // Map stays in comments\n"
      "  const plain = Object.fromEntries(MARKERS, looksLikeMarker, 'Set', SetX, new Set())\n"
      "}\n"
      "const dec = v => v\n");
  // Array.from takes the place of map because map skips holes, while Array.from visits them as
  // undefined. The check put before `plain` refuses a value with another tag, such as a RegExp,
  // and one with a toJSON method, which would still have the tag [object Object].
  EXPECT_EQ(codec,
            "\nconst __zvEnc = (v, stack = []) => {\n"
            "  if (typeof v === 'function') throw new globalThis.Error('not data')\n"
            "  if (globalThis.Array.isArray(v)) return globalThis.Array.from(v, x => __zvEnc(x, "
            "next)) // Map stays in comments\n"
            "  if (globalThis.Object.prototype.toString.call(v) !== '[object Object]' || typeof "
            "v.toJSON === 'function') throw new globalThis.Error('not data')\n"
            "  const plain = globalThis.Object.fromEntries(__zvMarkers, __zvLooksLikeMarker, "
            "'Set', SetX, new globalThis.Set())\n"
            "}\n");
}

// Runs the block on one module in node and returns the raw capture file.
TEST(JsCaptureBlock, CapturesDataAndSkipsWhatIsNotDataWhileTheFunctionStillRuns) {
  ScratchDir dir;
  const std::vector<std::string> names = {"take", "Point"};
  write_file(dir.path() / "m.mjs",
             instrumented_source("export function take(x, y) { return 'ok' }\n"
                                 "export function Point(x) { this.x = x }\n",
                                 "m.mjs", js_capture_block(names)));
  // The first six calls, up to the Symbol, pass values that are not data: they must return 'ok'
  // and leave no line. The other calls use values plain JSON cannot hold, such as a hole, -0, a
  // BigInt and a lone surrogate.
  write_file(dir.path() / "run.mjs", R"(import { take, Point } from './m.mjs'
class WithJson { toJSON() { return 1 } }
const cyclic = new Map(); cyclic.set('self', [cyclic])
const results = [
  take(() => 1), take(new WithJson()), take(cyclic), take(/re/g), take(new Error('e')),
  take(Symbol('s')),
  take([1, , 3]), take(new Int16Array([1, -2])), take(new Map([[1, 'a']]), new Set([2])),
  take({ $num: 5 }), take(10n, 'x\ud800'), take(new Date(0), new Date(NaN)),
  take(Buffer.from([1]), new Uint8Array([2])), take(-0, NaN), take(), take(1, 2), take(1, 2),
]
console.log(results.every(r => r === 'ok'), new Point(3) instanceof Point, new Point(4).x)
)");
  const fs::path raw = dir.path() / "raw.jsonl";
  const testing::BinaryRun run =
      testing::run_shell("node run.mjs", {.cwd = dir.path(), .env = {{"ZELVANE_CAPTURE", raw}}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // `new` must work through the wrapper as well: the object is an instance of the exported Point
  // and has its field set.
  EXPECT_EQ(run.out, "true true 4\n");
  EXPECT_EQ(read_file(raw),
            R"({"fn":"take","args":[[1,{"$undefined":true},3]]}
{"fn":"take","args":[{"$typed":{"kind":"Int16Array","values":[1,-2]}}]}
{"fn":"take","args":[{"$map":[[1,"a"]]},{"$set":[2]}]}
{"fn":"take","args":[{"$object":{"$num":5}}]}
{"fn":"take","args":[{"$bigint":"10"},{"$utf16":[120,55296]}]}
{"fn":"take","args":[{"$date":"1970-01-01T00:00:00.000Z"},{"$date":"Invalid"}]}
{"fn":"take","args":[{"$buffer":[1]},{"$bytes":[2]}]}
{"fn":"take","args":[{"$num":"-0"},{"$num":"NaN"}]}
{"fn":"take","args":[]}
{"fn":"take","args":[1,2]}
{"fn":"Point","args":[3]}
{"fn":"Point","args":[4]}
)");
}

TEST(JsCaptureBlock, WritesTheCappedLineOnceTheLimitIsReached) {
  ScratchDir dir;
  const std::vector<std::string> names = {"f"};
  write_file(dir.path() / "m.cjs", instrumented_source("function f(x) { return x }\n"
                                                       "module.exports = { f }\n",
                                                       "m.cjs", js_capture_block(names)));
  write_file(dir.path() / "run.cjs",
             "const m = require('./m.cjs')\nconsole.log(m.f(1) + m.f(22) + m.f(333))\n");
  const fs::path raw = dir.path() / "raw.jsonl";
  const testing::BinaryRun run = testing::run_shell(
      "node run.cjs",
      {.cwd = dir.path(), .env = {{"ZELVANE_CAPTURE", raw}, {"ZELVANE_CAPTURE_MAX_BYTES", "30"}}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "356\n");
  // The first line takes 22 bytes with its newline. The second would take 23 and reach 45, past
  // the limit of 30, so the capped line stands in its place and the third call adds nothing. The
  // capped line itself may pass the limit: the file ends at 43 bytes. The function's results are
  // unaffected, 1 + 22 + 333 = 356.
  EXPECT_EQ(read_file(raw), "{\"fn\":\"f\",\"args\":[1]}\n{\"__zv_capped\":true}\n");
}

// A variable holding a function written in place is set to its wrapper too: a `const` one is
// made `let` for the run, padded so that lines and columns stay.
TEST(JsCaptureShim, WrapsFunctionDeclarationsAndVariablesInOneBlockPerFileAndRestoresThem) {
  ScratchDir dir;
  const std::string lib =
      "export function* gen(n) { yield n }\n"
      "export async function g(x) { return x }\n"
      "export function h<T>(x: T): T { return x }\n";
  // `limit` shares its declaration with `f`, so it becomes a `let` variable too, while the
  // separate `notAFunction` keeps its `const`.
  const std::string arrows =
      "export const f = () => 1, limit = 3\n"
      "export let e = function (x: number) { return x }\n"
      "const d = (x) => x * 2\nexport { d }\n"
      "export const notAFunction = 5\n";
  write_file(dir.path() / "src/lib.ts", lib);
  write_file(dir.path() / "src/arrows.ts", arrows);
  // The two files alternate here, so one block per file requires the names to be grouped by file
  // first.
  const model::Manifest manifest = ts_manifest(dir.path(), {{"gen", "src/lib.ts"},
                                                            {"f", "src/arrows.ts"},
                                                            {"g", "src/lib.ts"},
                                                            {"h", "src/lib.ts"},
                                                            {"e", "src/arrows.ts"},
                                                            {"d", "src/arrows.ts"},
                                                            {"notAFunction", "src/arrows.ts"}});
  std::vector<std::string> not_captured;
  {
    const CaptureGuard guard = js_capture_shim(manifest, not_captured);
    // The list is in path order: arrows.ts comes first although the manifest names lib.ts first.
    EXPECT_EQ(guard.instrumented,
              (std::vector<fs::path>{dir.path() / "src/arrows.ts", dir.path() / "src/lib.ts"}));
    const std::vector<std::string> wrapped = {"gen", "g", "h"};
    EXPECT_EQ(read_file(dir.path() / "src/lib.ts"),
              "// @ts-nocheck\n" + lib + "\n" + js_capture_block(wrapped));
    // The backup holds the bytes from before the edit, without the `// @ts-nocheck` line or the
    // block.
    EXPECT_EQ(read_file(dir.path() / "src/lib.ts.zelvane-backup"), lib);
    const std::vector<std::string> set = {"f", "e", "d"};
    EXPECT_EQ(read_file(dir.path() / "src/arrows.ts"),
              "// @ts-nocheck\n"
              "export let   f = () => 1, limit = 3\n"
              "export let e = function (x: number) { return x }\n"
              "let   d = (x) => x * 2\nexport { d }\n"
              "export const notAFunction = 5\n\n" +
                  js_capture_block(set));
  }
  // An export that cannot be wrapped is reported through the out parameter and does not stop the
  // others from being captured.
  EXPECT_EQ(not_captured,
            std::vector<std::string>{"notAFunction (src/arrows.ts): not a function declaration, so "
                                     "its binding cannot be wrapped"});
  // The guard's end has put both sources back and removed their backups.
  EXPECT_EQ(read_file(dir.path() / "src/lib.ts"), lib);
  EXPECT_EQ(read_file(dir.path() / "src/arrows.ts"), arrows);
  EXPECT_FALSE(fs::exists(dir.path() / "src/lib.ts.zelvane-backup"));
  EXPECT_FALSE(fs::exists(dir.path() / "src/arrows.ts.zelvane-backup"));
}

// Functions a CommonJS module exports in place have no binding: the wrapper goes on the exports
// object, where importers and the module's own `exports.f(...)` calls find it.
TEST(JsCaptureShim, WrapsFunctionsExportedInPlaceOnTheExportsObject) {
  ScratchDir dir;
  write_file(dir.path() / "lib/a.js",
             "'use strict'\n"
             "exports.inc = function (x) { return x + 1 }\n"
             "exports.twice = (x) => exports.inc(x) * 2\n"
             "const held = (x) => -x\n"
             "exports.held = held\n");
  write_file(dir.path() / "lib/b.js", "module.exports = {\n  sq(x) { return x * x },\n}\n");
  write_file(dir.path() / "run.js",
             "const a = require('./lib/a.js'), b = require('./lib/b.js')\n"
             "console.log(a.twice(3), a.held(4), b.sq(5))\n");
  const model::Manifest manifest = ts_manifest(
      dir.path(),
      {{"inc", "lib/a.js"}, {"twice", "lib/a.js"}, {"held", "lib/a.js"}, {"sq", "lib/b.js"}});
  std::vector<std::string> not_captured;
  const fs::path raw = dir.path() / "raw.jsonl";
  {
    const CaptureGuard guard = js_capture_shim(manifest, not_captured);
    EXPECT_EQ(guard.instrumented.size(), 2u);
    // The run must happen while the guard lives, since its end takes the wrappers out again.
    const testing::BinaryRun run =
        testing::run_shell("node run.js", {.cwd = dir.path(), .env = {{"ZELVANE_CAPTURE", raw}}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "8 -4 25\n");
  }
  // gtest evaluates the streamed message only on failure, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(not_captured.empty()) << not_captured.front();
  // Arguments are written before the function's body runs: twice(3) comes ahead of the inc(3) it
  // calls through `exports`.
  EXPECT_EQ(read_file(raw),
            "{\"fn\":\"twice\",\"args\":[3]}\n{\"fn\":\"inc\",\"args\":[3]}\n"
            "{\"fn\":\"held\",\"args\":[4]}\n{\"fn\":\"sq\",\"args\":[5]}\n");
}

TEST(JsCaptureShim, ASourceEditedDuringTheRunKeepsItsBlockAndBackupAndStopsTheNextRun) {
  ScratchDir dir;
  const fs::path source = dir.path() / "lib.js";
  const fs::path backup = dir.path() / "lib.js.zelvane-backup";
  write_file(source, "export function f() {}\n");
  const model::Manifest manifest = ts_manifest(dir.path(), {{"f", "lib.js"}});
  std::vector<std::string> not_captured;
  std::string edited;
  {
    const CaptureGuard guard = js_capture_shim(manifest, not_captured);
    // The edit goes in front and leaves the block in place, so the source is neither the original
    // nor what the shim wrote.
    edited = "// edited\n" + read_file(source);
    write_file(source, edited);
  }
  // Restoring here would lose the user's edit, so the guard's end leaves both the source and the
  // backup alone.
  EXPECT_EQ(read_file(source), edited);
  EXPECT_EQ(read_file(backup), "export function f() {}\n");
  const std::string refusal =
      source.string() +
      " still has the capture block of a `record --from-tests` run that was stopped, and was "
      "edited since: remove the block (the file as it was before that run is " +
      backup.string() + "), then run again";
  EXPECT_EQ(error_text([&] { restore_instrumented_file(source); }), refusal);
  // A new run gives the same refusal as a direct restore, and the checks below show that neither
  // call touched the files.
  EXPECT_EQ(error_text([&] { js_capture_shim(manifest, not_captured); }), refusal);
  EXPECT_EQ(read_file(source), edited);
  EXPECT_TRUE(fs::exists(backup));
}

TEST(JsCaptureShim, ABlockLeftByAStoppedRunIsRestoredFirstAndRestoringTwiceIsHarmless) {
  ScratchDir dir;
  const fs::path source = dir.path() / "lib.mjs";
  // With a shebang and no final newline, the original shows whether the restore is exact to the
  // byte.
  const std::string original = "#!/usr/bin/env node\nexport function f() {}";
  write_file(source, original);
  const model::Manifest manifest = ts_manifest(dir.path(), {{"f", "lib.mjs"}});
  std::vector<std::string> not_captured;
  CaptureGuard stopped = js_capture_shim(manifest, not_captured);
  // A stopped run never ends its guard: forget what it instrumented.
  stopped.instrumented.clear();
  stopped.locks.clear();
  // Makes sure the block is still in the file; otherwise the second run would have nothing to
  // restore.
  ASSERT_NE(read_file(source), original);
  {
    // The leftover must be undone before the new backup is taken. A backup of the instrumented
    // text would bring the old block back when this guard ends.
    const CaptureGuard guard = js_capture_shim(manifest, not_captured);
    EXPECT_EQ(guard.instrumented.size(), 1u);
  }
  EXPECT_EQ(read_file(source), original);
  EXPECT_FALSE(fs::exists(dir.path() / "lib.mjs.zelvane-backup"));
  // With the backup gone and no marker in the source, a restore changes nothing.
  restore_instrumented_file(source);
  restore_instrumented_file(source);
  EXPECT_EQ(read_file(source), original);
}

TEST(JsCaptureShim, AMarkerWithoutBackupIsRefused) {
  ScratchDir dir;
  const fs::path source = dir.path() / "lib.js";
  // A marker with no backup beside it leaves nothing to restore from, so the message names no
  // backup file and asks for the block's removal.
  write_file(source, "function f() {}\n" + std::string(kCaptureMarkerLine));
  std::vector<std::string> not_captured;
  EXPECT_EQ(error_text([&] {
              js_capture_shim(ts_manifest(dir.path(), {{"f", "lib.js"}}), not_captured);
            }),
            source.string() +
                " still has the capture block of a `record --from-tests` run that was stopped: "
                "remove it, then run again");
}

TEST(RestoreInstrumentedFile, ASourceThatCannotBeReadKeepsItsBackup) {
  ScratchDir dir;
  const fs::path source = dir.path() / "lib.js";
  const fs::path backup = dir.path() / "lib.js.zelvane-backup";
  write_file(backup, "function f() {}\n");
  fs::create_directories(source);  // reading a folder fails
  // Only the start is compared, because the cause after it is the system's own text.
  EXPECT_TRUE(error_text([&] {
                restore_instrumented_file(source);
              }).starts_with("reading " + source.string() + ": "));
  // The backup holds the original source, so a failed restore must not delete it.
  EXPECT_EQ(read_file(backup), "function f() {}\n");
}

TEST(WriteFileAtomic, WritesThroughALinkAndCreatesTheFolder) {
  ScratchDir dir;
  write_file(dir.path() / "real.js", "old");
  fs::create_symlink(dir.path() / "real.js", dir.path() / "link.js");
  // Renaming a temporary file onto the link itself would replace the link with a regular file, so
  // the write has to land on its target.
  write_file_atomic(dir.path() / "link.js", "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.js"));
  EXPECT_EQ(read_file(dir.path() / "real.js"), "new");
  write_file_atomic(dir.path() / "a/b/c.js", "c");
  EXPECT_EQ(read_file(dir.path() / "a/b/c.js"), "c");
  // The three entries are real.js, link.js and the folder a; a temporary file left behind in this
  // folder would make a fourth.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace zelvane::harness
