// What the Java record driver writes for each kind of result: a string longer than the block it
// reads its inputs in, with the brackets, commas and escapes that end an input elsewhere; the
// floats JSON cannot carry; integers on either side of what a long holds in 18 digits; a list;
// and the output of a call after another one put a stream of its own in System.out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kValues = R"(package com.acme;

import java.io.OutputStream;
import java.io.PrintStream;
import java.util.List;

public final class Values {
    private Values() {}

    public static String echo(String s) {
        return s;
    }

    public static String head(String s, int n) {
        return s.substring(0, n);
    }

    public static double ratio(double a, double b) {
        return a / b;
    }

    public static float third(float x) {
        return x / 3;
    }

    public static long twice(long x) {
        return x * 2;
    }

    public static List<Long> pair(long a, long b) {
        return List.of(a, b);
    }

    public static int quiet(int n) {
        System.setOut(new PrintStream(OutputStream.nullOutputStream()));
        System.out.println("lost " + n);
        return n;
    }

    public static int loud(int n) {
        System.out.println("kept " + n);
        return n;
    }
}
)";

// A piece of a JSON string that would end an input if it were read outside the string.
constexpr std::string_view kPiece = R"(a],{\"b\\c\n\u0001})";

std::string long_string() {
  std::string text;
  // 6,000 pieces are 96,000 characters: more than the 64 Ki the driver reads at a time.
  for (int i = 0; i < 6000; ++i)
    text += kPiece;
  return text;
}

TEST(JavaRecordCli, RecordsEveryKindOfResultAsItsJsonReadsBack) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "values";
  write_file(repo / "src/main/java/com/acme/Values.java", kValues);
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/main/java/com/acme/Values.java", "--name", "values"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/values";
  const std::string text = long_string();
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"echo\", \"args\": [\"" + text +
                                              "\"]}\n"
                                              R"({"fn": "head", "args": ["\ud83d\ude00b", 1]}
{"fn": "ratio", "args": [1, 0]}
{"fn": "ratio", "args": [0, 0]}
{"fn": "ratio", "args": [0, -1]}
{"fn": "ratio", "args": [1e20, 1]}
{"fn": "ratio", "args": [1, 3]}
{"fn": "third", "args": [1]}
{"fn": "twice", "args": [999999999999999999]}
{"fn": "twice", "args": [4611686018427387904]}
{"fn": "twice", "args": [-7]}
{"fn": "pair", "args": [0, 12345678901234567]}
{"fn": "quiet", "args": [1]}
{"fn": "loud", "args": [2]}
)");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"echo\",\"args\":[\"" + text + "\"],\"ok\":\"" + text +
                "\",\"post\":true}\n"
                R"({"fn":"head","args":["\ud83d\ude00b",1],"ok":{"$utf16":[55357]},"post":true}
{"fn":"ratio","args":[1,0],"ok":{"$num":"Infinity"},"post":true}
{"fn":"ratio","args":[0,0],"ok":{"$num":"NaN"},"post":true}
{"fn":"ratio","args":[0,-1],"ok":{"$num":"-0"},"post":true}
{"fn":"ratio","args":[1.0e20,1],"ok":1.0e20,"post":true}
{"fn":"ratio","args":[1,3],"ok":0.3333333333333333,"post":true}
{"fn":"third","args":[1],"ok":0.3333333432674408,"post":true}
{"fn":"twice","args":[999999999999999999],"ok":1999999999999999998,"post":true}
{"fn":"twice","args":[4611686018427387904],"ok":-9223372036854775808,"post":true}
{"fn":"twice","args":[-7],"ok":-14,"post":true}
{"fn":"pair","args":[0,12345678901234567],"ok":[0,12345678901234567],"post":true}
{"fn":"quiet","args":[1],"ok":1,"post":true}
{"fn":"loud","args":[2],"ok":2,"post":true,"stdout":"kept 2\n"}
)");
  // The driver finds its methods by name: the batch it reads leaves each input's module out.
  const std::string batch = read_file(crate / ".zelvane/record-inputs.json");
  EXPECT_EQ(batch.find("\"module\""), std::string::npos) << batch.substr(0, 200);
}

}  // namespace
}  // namespace zelvane::testing
