// The whole loop of a Java unit seen from outside: `bridge` writes a native class, drop-in class
// and support classes that javac accepts, `record` runs the original class through the JVM
// driver, `build` builds the port's library, `diff` replays the cases through the drop-in class
// (a faithful port passes, a planted difference fails with exit 1), `shadow` writes a class that
// runs both sides and reports where they differ, and `bench` times both sides.
// The functions cover the typed JNI path, the binary wire (with parameters named like the
// wrapper's own locals), the JSON path of an `Iterable` and the effects path of a lone array
// changed in place and printed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_count.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSlug = R"(package com.acme.text;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

public final class Slug {
    private Slug() {}

    public static String make(String title) {
        return title.trim().toLowerCase().replaceAll("[^a-z0-9]+", "-");
    }

    public static int clamp(int x, int lo, int hi) {
        if (lo > hi) {
            throw new IllegalArgumentException("empty range " + lo + ".." + hi);
        }
        return Math.max(lo, Math.min(hi, x));
    }

    public static List<String> words(String w, int out) {
        List<String> found = new ArrayList<>();
        for (String word : w.split(" ")) {
            if (!word.isEmpty() && found.size() < out) {
                found.add(word);
            }
        }
        return found;
    }

    public static long total(Iterable<Integer> r) {
        long sum = 0;
        for (int x : r) {
            sum += x;
        }
        return sum;
    }

    public static Map<String, Integer> counts(String[] words) {
        Map<String, Integer> out = new LinkedHashMap<>();
        for (String word : words) {
            out.merge(word, 1, Integer::sum);
        }
        return out;
    }

    public static void upperAll(String[] parts) {
        for (int i = 0; i < parts.length; i++) {
            parts[i] = parts[i].toUpperCase();
        }
        System.out.println("upper " + parts.length);
    }
}
)";

constexpr std::string_view kInputs =
    R"({"fn": "make", "args": ["Hello World!"]}
{"fn": "make", "args": ["  Caf\u00e9 au lait "]}
{"fn": "clamp", "args": [5, 1, 3]}
{"fn": "clamp", "args": [1, 5, 2]}
{"fn": "words", "args": ["a b  c d", 3]}
{"fn": "total", "args": [[1, 2, 3]]}
{"fn": "counts", "args": [["a", "b", "a"]]}
{"fn": "upperAll", "args": [["x", "yz"]]}
)";

constexpr std::string_view kPort = R"(//! The Rust port of `Slug.java`.

pub fn make(title: String) -> Result<String, String> {
    let mut out = String::new();
    let mut dash = false;
    for c in title.trim().to_lowercase().chars() {
        if c.is_ascii_lowercase() || c.is_ascii_digit() {
            out.push(c);
            dash = false;
        } else if !dash {
            out.push('-');
            dash = true;
        }
    }
    Ok(out)
}

pub fn clamp(x: i64, lo: i64, hi: i64) -> Result<i64, String> {
    if lo > hi {
        return Err(format!("IllegalArgumentException: empty range {lo}..{hi}"));
    }
    Ok(x.clamp(lo, hi))
}

pub fn words(w: String, out: i64) -> Result<Vec<String>, String> {
    let limit = usize::try_from(out).unwrap_or(0);
    Ok(w.split(' ').filter(|s| !s.is_empty()).take(limit).map(String::from).collect())
}

pub fn total(r: Vec<i64>) -> Result<i64, String> {
    Ok(r.iter().sum())
}

pub fn counts(words: Vec<String>) -> Result<serde_json::Value, String> {
    let mut out = serde_json::Map::new();
    for word in words {
        let n = out.get(&word).and_then(serde_json::Value::as_i64).unwrap_or(0);
        out.insert(word, (n + 1).into());
    }
    Ok(serde_json::Value::Object(out))
}

pub fn upper_all(parts: &mut Vec<String>, stdout: &mut String) -> Result<(), String> {
    for part in parts.iter_mut() {
        *part = part.to_uppercase();
    }
    stdout.push_str(&format!("upper {}\n", parts.len()));
    Ok(())
}
)";

constexpr std::string_view kShadowMain = R"(import com.acme.text.SlugShadow;

public class Main {
    public static void main(String[] args) {
        System.out.println(SlugShadow.make("Hello World!"));
        System.out.println(SlugShadow.clamp(5, 1, 3));
        try {
            SlugShadow.clamp(1, 5, 2);
        } catch (IllegalArgumentException e) {
            System.out.println("threw " + e.getMessage());
        }
        System.out.println(SlugShadow.words("a b c", 2));
        System.out.println(SlugShadow.total(java.util.List.of(1, 2)));
        System.out.println(SlugShadow.counts(new String[] {"a", "a"}));
        String[] parts = {"x", "yz"};
        SlugShadow.upperAll(parts);
        System.out.println(String.join(",", parts));
        System.out.println(SlugShadow.CALLS.get() + " " + SlugShadow.MISMATCHES.get());
    }
}
)";

std::vector<std::string> java_files_under(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".java") files.push_back(entry.path().string());
  return files;
}

// JVM settings for the short compiles and runs of the tests: the quick compiler only and one
// collector thread. What is compiled and run is the same; only the JVM's own work shrinks.
std::vector<std::string> quick_javac() {
  return {"-J-XX:TieredStopAtLevel=1", "-J-XX:+UseSerialGC"};
}
std::vector<std::string> quick_java() {
  return {"-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC"};
}

/// Writes the shadow classes of the crate with `zelvane shadow` beside a caller, compiles them
/// with the original class and the crate's support classes and runs the caller against the built
/// library. The classes of an earlier call are kept when every source is the same as then.
BinaryRun run_shadow(const fs::path& scratch, const fs::path& repo, const fs::path& crate) {
  const fs::path dir = scratch / "shadow-run";
  fs::remove_all(dir / "shadow");
  BinaryRun shadow = run_zelvane({"shadow", crate.string(), "--out", (dir / "shadow").string()});
  if (shadow.exit_code != 0) return shadow;
  write_file(dir / "Main.java", kShadowMain);
  std::vector<std::string> sources = {(dir / "Main.java").string(),
                                      (repo / "src/main/java/com/acme/text/Slug.java").string()};
  for (std::string& file : java_files_under(dir / "shadow"))
    sources.push_back(std::move(file));
  for (std::string& file : java_files_under(crate / "java/zelvane"))
    sources.push_back(std::move(file));
  std::sort(sources.begin(), sources.end());
  std::string compiled;  // every source's path and text, as the classes were compiled from
  for (const std::string& file : sources)
    compiled += file + "\n" + read_file(file) + "\n";
  const fs::path classes = dir / "classes";
  if (!fs::exists(dir / "compiled.txt") || read_file(dir / "compiled.txt") != compiled) {
    fs::remove_all(classes);
    std::vector<std::string> args = quick_javac();
    args.insert(args.end(), {"-d", classes.string()});
    args.insert(args.end(), sources.begin(), sources.end());
    BinaryRun javac = run_program(find_program("javac")->string(), args);
    if (javac.exit_code != 0) return javac;
    write_file(dir / "compiled.txt", compiled);
  }
  const fs::path library = crate / "target/release/libjava_loop.so";
  std::vector<std::string> args = quick_java();
  args.insert(args.end(),
              {"-Dzelvane.lib.java_loop=" + library.string(), "-cp", classes.string(), "Main"});
  return run_program(find_program("java")->string(), args);
}

TEST(JavaLoopCli, BridgesRecordsBuildsDiffsAndBenchesAJavaClass) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/java/com/acme/text/Slug.java", kSlug);

  BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/main/java/com/acme/text/Slug.java", "--name", "java-loop"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/java-loop";
  ASSERT_TRUE(fs::exists(crate / "java/com/acme/text/Slug.java")) << bridge.out;

  // Every generated Java file compiles, with every lint on and no warning.
  std::vector<std::string> javac_args = quick_javac();
  javac_args.insert(javac_args.end(),
                    {"-Xlint:all", "-Werror", "-d", (scratch.path() / "classes").string()});
  for (std::string& file : java_files_under(crate / "java"))
    javac_args.push_back(std::move(file));
  BinaryRun javac = run_program(find_program("javac")->string(), javac_args);
  EXPECT_EQ(javac.exit_code, 0) << javac.out << javac.err;

  write_file(scratch.path() / "in.jsonl", kInputs);
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (
      std::string_view line : {
          R"({"fn":"make","args":["Hello World!"],"ok":"hello-world-","post":true})",
          R"({"fn":"clamp","args":[1,5,2],"error":"empty range 5..2","error_type":"IllegalArgumentException","post":true})",
          R"({"fn":"words","args":["a b  c d",3],"ok":["a","b","c"],"post":true})",
          R"({"fn":"total","args":[[1,2,3]],"ok":6,"post":true})",
          R"({"fn":"counts","args":[["a","b","a"]],"ok":{"a":2,"b":1},"post":true})",
          R"({"fn":"upperAll","args":[["x","yz"]],"ok":null,"post":true,"args_after":[["X","YZ"]],"stdout":"upper 2\n"})",
      })
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\n" << cases;

  write_file(crate / "src/port.rs", kPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;

  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("8/8 cases match"), std::string::npos) << diff.out;
  // The driver reads the recording a line at a time: a case on a line longer than any read,
  // after a blank line and with no newline at the end, is replayed like the others.
  const std::size_t records = append_padded_record(crate / "cases.jsonl");
  BinaryRun padded = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(padded.exit_code, 0) << padded.out << padded.err;
  EXPECT_NE(padded.out.find(fmt::format("{0}/{0} cases match\n", records)), std::string::npos)
      << padded.out << padded.err;

  // The shadow classes run both sides and return the original's results; the port's printed
  // output stays unprinted.
  constexpr std::string_view kShadowOut =
      "hello-world-\n3\nthrew empty range 5..2\n[a, b]\n3\n{a=2}\nupper 2\nX,YZ\n";
  BinaryRun shadow = run_shadow(scratch.path(), repo, crate);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.out << shadow.err;
  EXPECT_EQ(shadow.out, std::string(kShadowOut) + "6 0\n") << shadow.err;

  BinaryRun bench =
      run_zelvane({"bench", crate.string(), "--min-ms", "2", "--json"}, cargo.options);
  ASSERT_EQ(bench.exit_code, 0) << bench.err;
  for (std::string_view fn : {"\"make\"", "\"clamp\"", "\"words\"", "\"upperAll\""})
    EXPECT_NE(bench.out.find(fn), std::string::npos) << bench.out;
  expect_bench_count_on_terminal(crate, cargo.options);

  // A port that forgets to upper-case in place no longer matches the recording.
  std::string planted(kPort);
  planted.replace(planted.find("part.to_uppercase()"), 19, "part.clone()");
  write_file(crate / "src/port.rs", planted);
  build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE((diff.out + diff.err).find("upperAll"), std::string::npos) << diff.out << diff.err;

  // The shadow class counts the difference and reports it; the caller's array keeps the
  // original's result.
  shadow = run_shadow(scratch.path(), repo, crate);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.out << shadow.err;
  EXPECT_EQ(shadow.out, std::string(kShadowOut) + "6 1\n");
  EXPECT_NE(shadow.err.find("[zelvane] mismatch in upperAll: expected [null, [Ljava.lang.String;"),
            std::string::npos)
      << shadow.err;
}

// A case the original hangs on is left out as timed out and one that ends the JVM is dropped;
// the cases before and after each are recorded all the same, the changed array among them.
// Names outside ASCII, as Java allows them, cross every generated text: the port stubs take
// snake-cased Rust names, the JNI symbols escape the characters, and the drop-in class and the
// recording keep the Java names.
constexpr std::string_view kMasse = R"(package com.acme.maße;

public final class Größen {
    private Größen() {}

    public static double flächeÜber(double länge, int faktor) {
        if (faktor < 0) {
            throw new IllegalArgumentException("negativer Faktor");
        }
        return länge * länge * faktor;
    }

    public static String grüße(String wem) {
        return "Grüß dich, " + wem;
    }
}
)";

constexpr std::string_view kMassePort = R"(//! The Rust port of `Größen.java`.

/// Port of `flächeÜber`.
pub fn fläche_über(länge: f64, faktor: i64) -> Result<f64, String> {
    if faktor < 0 {
        return Err("IllegalArgumentException: negativer Faktor".to_string());
    }
    Ok(länge * länge * faktor as f64)
}

/// Port of `grüße`.
pub fn grüße(wem: String) -> Result<String, String> {
    Ok(format!("Grüß dich, {wem}"))
}
)";

TEST(JavaLoopCli, NamesOutsideAsciiCrossTheStubsTheGlueAndTheDriver) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/java/com/acme/maße/Größen.java", kMasse);
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/main/java/com/acme/maße/Größen.java", "--name", "masse-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/masse-rs";
  const std::string stubs = read_file(crate / "src/port.rs");
  EXPECT_NE(stubs.find("pub fn fläche_über(länge: f64, faktor: i64) -> Result<f64, String>"),
            std::string::npos)
      << stubs;
  EXPECT_NE(stubs.find("pub fn grüße(wem: String) -> Result<String, String>"), std::string::npos)
      << stubs;
  EXPECT_TRUE(fs::exists(crate / "java/com/acme/maße/Größen.java")) << bridge.out;

  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"flächeÜber\", \"args\": [1.5, 2]}\n"
             "{\"fn\": \"flächeÜber\", \"args\": [1.0, -1]}\n"
             "{\"fn\": \"grüße\", \"args\": [\"Jürgen\"]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_EQ(
      read_file(crate / "cases.jsonl"),
      "{\"fn\":\"flächeÜber\",\"args\":[1.5,2],\"ok\":4.5,\"post\":true}\n"
      "{\"fn\":\"flächeÜber\",\"args\":[1.0,-1],\"error\":\"negativer Faktor\","
      "\"error_type\":\"IllegalArgumentException\",\"post\":true}\n"
      "{\"fn\":\"grüße\",\"args\":[\"Jürgen\"],\"ok\":\"Grüß dich, Jürgen\",\"post\":true}\n");

  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  write_file(crate / "src/port.rs", kMassePort);
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("3/3 cases match"), std::string::npos) << diff.out;
}

TEST(JavaLoopCli, RecordBlamesAHangAndAnExitOnTheirOwnCases) {
  ScratchDir scratch;
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/java/com/acme/Spin.java", R"(package com.acme;

public final class Spin {
    private Spin() {}

    public static int spin(int n) {
        if (n == 42) {
            for (;;) {
                Thread.onSpinWait();
            }
        }
        if (n == 13) {
            System.exit(7);
        }
        return n + 1;
    }

    public static void bump(int[] xs) {
        xs[0] += 1;
    }
}
)");
  ASSERT_EQ(run_zelvane(
                {"bridge", repo.string(), "src/main/java/com/acme/Spin.java", "--name", "spin-rs"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/spin-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"spin\", \"args\": [1]}\n{\"fn\": \"spin\", \"args\": [42]}\n"
             "{\"fn\": \"bump\", \"args\": [[5]]}\n{\"fn\": \"spin\", \"args\": [13]}\n"
             "{\"fn\": \"spin\", \"args\": [2]}\n");
  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "2";
  const std::vector<std::string> record = {
      "record", crate.string(), "--count", "0", "--inputs", (scratch.path() / "in.jsonl").string()};
  const BinaryRun refused = run_zelvane(record, options);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("the original ended the process with an error status on it"),
            std::string::npos)
      << refused.err;

  std::vector<std::string> allowed = record;
  allowed.insert(allowed.end(), {"--allow-dropped", "1"});
  const BinaryRun run = run_zelvane(allowed, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"spin\",\"args\":[1],\"ok\":2,\"post\":true}\n"
            "{\"fn\":\"bump\",\"args\":[[5]],\"ok\":null,\"post\":true,\"args_after\":[[6]]}\n"
            "{\"fn\":\"spin\",\"args\":[2],\"ok\":3,\"post\":true}\n");
  EXPECT_NE(run.out.find("  spin([42])\n"), std::string::npos) << run.out;
  EXPECT_NE(read_file(crate / ".zelvane/timed-out.json").find("\"args\":[42]"), std::string::npos);
  EXPECT_NE(read_file(crate / ".zelvane/dropped.json").find("\"function\":\"spin\""),
            std::string::npos)
      << read_file(crate / ".zelvane/dropped.json");
}

// Cases that overflow the stack, run out of memory, kill their JVM or exit, in the middle of a
// batch the driver reads as it starts up, leave every other case's line as it was.
TEST(JavaLoopCli, RecordKeepsEveryOtherLineAroundCasesThatOverflowRunOutOfMemoryOrEndTheJvm) {
  ScratchDir scratch;
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/java/com/acme/Trouble.java", R"(package com.acme;

public final class Trouble {
    private Trouble() {}

    public static int step(int n) throws Exception {
        if (n == 100) return deeper(n);
        if (n == 200) return new long[Integer.MAX_VALUE].length;
        if (n == 300) {
            String pid = String.valueOf(ProcessHandle.current().pid());
            new ProcessBuilder("kill", "-9", pid).start().waitFor();
            Thread.sleep(5000);
        }
        if (n == 400) System.exit(7);
        return n * 2;
    }

    private static int deeper(int n) {
        return deeper(n + 1) + 1;
    }
}
)");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/main/java/com/acme/Trouble.java", "--name",
                         "trouble-rs"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/trouble-rs";
  std::string inputs;
  for (const int n : {1, 100, 2, 200, 3, 300, 4, 400, 5})
    inputs += "{\"fn\": \"step\", \"args\": [" + std::to_string(n) + "]}\n";
  write_file(scratch.path() / "in.jsonl", inputs);
  const BinaryRun run =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                   (scratch.path() / "in.jsonl").string(), "--allow-dropped", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"step\",\"args\":[1],\"ok\":2,\"post\":true}\n"
            "{\"fn\":\"step\",\"args\":[100],\"error\":\"null\",\"error_type\":"
            "\"StackOverflowError\",\"post\":true}\n"
            "{\"fn\":\"step\",\"args\":[2],\"ok\":4,\"post\":true}\n"
            "{\"fn\":\"step\",\"args\":[200],\"error\":\"Requested array size exceeds VM "
            "limit\",\"error_type\":\"OutOfMemoryError\",\"post\":true}\n"
            "{\"fn\":\"step\",\"args\":[3],\"ok\":6,\"post\":true}\n"
            "{\"fn\":\"step\",\"args\":[4],\"ok\":8,\"post\":true}\n"
            "{\"fn\":\"step\",\"args\":[5],\"ok\":10,\"post\":true}\n");
  // The two that ended the JVM are the only ones left out.
  const std::string dropped = read_file(crate / ".zelvane/dropped.json");
  std::size_t ended = 0;
  for (std::size_t at = dropped.find("ended the process"); at != std::string::npos;
       at = dropped.find("ended the process", at + 1))
    ++ended;
  EXPECT_EQ(ended, 2u) << dropped;
  EXPECT_NE(dropped.find("\"generated\":9,"), std::string::npos) << dropped;
}

}  // namespace
}  // namespace zelvane::testing
