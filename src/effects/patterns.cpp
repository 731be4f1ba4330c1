/*
 * Holds lists of source text that betray an effect, and searches text for them. effect_patterns
 * picks a language's row by the number of its enum value, and the caller passes one or more lists
 * of that row to a search. find_effect_pattern and occurs_at_token_start do the exact search,
 * while may_match_blanked is a cheaper test on the raw text that tells whether blanking is worth
 * its cost. The tables are compile-time constants, so the references and spans handed out stay
 * valid for the whole run.
 */
#include "effects/patterns.h"

#include <array>

#include "base/ascii.h"
#include "effects/blank.h"

namespace zelvane::effects {
namespace {

using Sv = std::string_view;

// Patterns are plain, case-sensitive substrings, not expressions. A closing "(" limits an entry to
// calls, while an entry without it, such as "process.env", also matches what follows the name.
constexpr Sv kTsEnv[] = {"process.env", "process.cwd(", "os.homedir(", "os.hostname("};
constexpr Sv kTsClock[] = {"Date.now(",          "new Date(",          "Math.random(",
                           "performance.now(",   "crypto.randomUUID(", "crypto.getRandomValues(",
                           "crypto.randomBytes("};
constexpr Sv kTsOut[] = {"console.log(",          "console.error(",       "console.warn(",
                         "console.info(",         "console.debug(",       "console.table(",
                         "process.stdout.write(", "process.stderr.write("};
constexpr Sv kTsStdout[] = {"console.log(", "console.info(", "console.debug(",
                            "process.stdout.write("};

constexpr Sv kPyEnv[] = {"os.environ",  "os.getenv(",         "environ[",   "environ.get(",
                         "getenv(",     "os.getcwd(",         "Path.home(", "Path.cwd(",
                         "expanduser(", "socket.gethostname("};
// The trailing space is part of the pattern. It also makes may_match_blanked answer true for a
// group holding this list, whatever the text.
constexpr Sv kPyState[] = {"global "};
constexpr Sv kPyClock[] = {"time.time(",  "time.monotonic(", "datetime.now(", "datetime.utcnow(",
                           "date.today(", "random.",         "uuid.uuid",     "secrets."};
constexpr Sv kPyOut[] = {"print(", "sys.stdout.write(", "sys.stderr.write("};
constexpr Sv kPyStdout[] = {"print(", "sys.stdout.write("};

constexpr Sv kCEnv[] = {"getenv(", "getcwd("};
constexpr Sv kCClock[] = {"time(", "rand(", "clock("};
constexpr Sv kCOut[] = {"printf(", "puts(", "putchar(", "fputs(", "fprintf(", "fwrite(", "perror("};

constexpr Sv kGoEnv[] = {"os.Getenv(", "os.LookupEnv(",   "os.Environ(",
                         "os.Getwd(",  "os.UserHomeDir(", "os.Hostname("};
constexpr Sv kGoClock[] = {"time.Now(", "rand.", "time.Since("};
// "fmt.Print" has no "(" so that one entry finds fmt.Print(, fmt.Printf( and fmt.Println( alike.
constexpr Sv kGoOut[] = {"fmt.Print", "fmt.Fprint", "os.Stdout", "os.Stderr",
                         "println(",  "log.Print",  "log.Fatal", "log.Panic"};
constexpr Sv kGoStdout[] = {"fmt.Print"};

constexpr Sv kRubyEnv[] = {"ENV[", "ENV.", "Dir.pwd", "Dir.home", "Etc."};
// One "@" finds both @x and @@x. scan_time_env_reads does not search this list, so there an
// instance variable alone puts no line on record.
constexpr Sv kRubyState[] = {"@"};
constexpr Sv kRubyClock[] = {"Time.now", "Time.new", "Date.today",
                             "rand(",    "Random.",  "SecureRandom"};
constexpr Sv kRubyOut[] = {"puts ",  "puts(",  "print ", "print(", "$stdout", "$stderr",
                           "STDOUT", "STDERR", "warn ",  "warn(",  "pp ",     "pp("};
constexpr Sv kRubyStdout[] = {"puts ", "puts(", "print ", "print(", "pp ", "pp(", "$stdout"};

constexpr Sv kJavaEnv[] = {"System.getenv(", "System.getProperty(", "System.getProperties(",
                           "InetAddress.getLocalHost("};
// ".now(" starts with the dot so that one entry covers LocalDate.now(, Instant.now( and the other
// java.time classes.
constexpr Sv kJavaClock[] = {
    "System.currentTimeMillis(", "System.nanoTime(", ".now(", "new Random(", "Math.random(",
    "UUID.randomUUID(",          "Random."};
constexpr Sv kJavaOut[] = {"System.out.", "System.err."};
constexpr Sv kJavaStdout[] = {"System.out."};
constexpr Sv kKotlinOut[] = {"println(", "print(", "System.out.", "System.err."};
constexpr Sv kKotlinStdout[] = {"println(", "print(", "System.out."};

constexpr Sv kPhpEnv[] = {"getenv(", "$_ENV", "$_SERVER", "getcwd(", "gethostname("};
constexpr Sv kPhpState[] = {"global ", "static $"};
constexpr Sv kPhpClock[] = {"time(",      "date(",       "rand(",  "mt_rand(",
                            "microtime(", "random_int(", "uniqid("};
constexpr Sv kPhpOut[] = {"echo ",     "print ",   "print(",    "printf(",
                          "var_dump(", "print_r(", "error_log("};
constexpr Sv kPhpStdout[] = {"echo ", "print ", "print(", "printf(", "var_dump(", "print_r("};

constexpr Sv kCsEnv[] = {"Environment.GetEnvironmentVariable", "Environment.CurrentDirectory",
                         "Environment.MachineName", "Environment.UserName",
                         "Environment.GetFolderPath"};
constexpr Sv kCsClock[] = {"DateTime.Now", "DateTime.UtcNow", "DateTime.Today", "Random",
                           "Guid.NewGuid"};
constexpr Sv kCsOut[] = {"Console.Write", "Console.Error", "Debug.Write", "Trace.Write"};
constexpr Sv kCsStdout[] = {"Console.Write"};

// The PowerShell lists are written in lower case because the text they are searched in has been
// lowered. The searches lower the pattern too, so an entry with capitals would still match.
constexpr Sv kPsEnv[] = {"$env:", "[environment]::", "get-location", "$pwd", "$home"};
constexpr Sv kPsState[] = {"$script:", "$global:"};
constexpr Sv kPsClock[] = {"get-date", "get-random", "new-guid", "[datetime]::"};
constexpr Sv kPsOut[] = {"write-host",    "write-error",       "write-warning",
                         "write-verbose", "write-information", "write-debug",
                         "out-host",      "out-file",          "[console]::"};

constexpr Sv kSwiftEnv[] = {"ProcessInfo", "FileManager.default.currentDirectoryPath"};
constexpr Sv kSwiftClock[] = {"Date()", "Date.now",       ".random",
                              "UUID()", "randomElement(", "shuffled("};
constexpr Sv kSwiftOut[] = {"print(", "debugPrint(", "dump(", "NSLog(", "fputs("};

// Each row follows the field order of EffectPatterns: environment, state, clock, output, standard
// output. The fields share one type, so two swapped lists would still compile. An empty {} makes a
// search of that group find nothing. The seventh row pairs the Java environment and clock lists
// with Kotlin's own output lists.
constexpr std::array<EffectPatterns, 11> kTables = {{
    {kTsEnv, {}, kTsClock, kTsOut, kTsStdout},
    {kPyEnv, kPyState, kPyClock, kPyOut, kPyStdout},
    {kCEnv, {}, kCClock, kCOut, {}},
    {kGoEnv, {}, kGoClock, kGoOut, kGoStdout},
    {kRubyEnv, kRubyState, kRubyClock, kRubyOut, kRubyStdout},
    {kJavaEnv, {}, kJavaClock, kJavaOut, kJavaStdout},
    {kJavaEnv, {}, kJavaClock, kKotlinOut, kKotlinStdout},
    {kPhpEnv, kPhpState, kPhpClock, kPhpOut, kPhpStdout},
    {kCsEnv, {}, kCsClock, kCsOut, kCsStdout},
    {kPsEnv, kPsState, kPsClock, kPsOut, {}},
    {kSwiftEnv, {}, kSwiftClock, kSwiftOut, {}},
}};
// One row per language, in value order: a language without a row must not read past the table.
static_assert(kTables.size() == std::size(kLanguages));

}  // namespace

// The index is not checked at run time, so the value must be one that has a row. The static_assert
// compares only the number of rows, and a new language must also be put at the position of its
// enum value.
const EffectPatterns& effect_patterns(Language language) {
  return kTables[static_cast<std::size_t>(language)];
}

// Strips from the end in any mix: "time.time(" becomes "time.time" and "random." becomes "random",
// but "Date()" stays whole because it ends in ")". The result points into the argument's
// characters and lives only as long as they do.
std::string_view pattern_display(std::string_view pattern) {
  while (!pattern.empty() &&
         (pattern.back() == ' ' || pattern.back() == '(' || pattern.back() == '.')) {
    pattern.remove_suffix(1);
  }
  return pattern;
}

bool may_match_blanked(std::string_view text,
                       std::initializer_list<std::span<const std::string_view>> groups) {
  for (std::span<const std::string_view> group : groups) {
    for (std::string_view pattern : group) {
      // Blanking can create a match for such a pattern, so the raw text cannot rule it out. Since
      // "global " holds a space, PHP text is blanked each time its state group is passed.
      if (pattern.find_first_of(" ?") != std::string_view::npos) return true;
      if (text.find(pattern) != std::string_view::npos) return true;
    }
  }
  return false;
}

bool occurs_at_token_start(std::string_view text, std::string_view pattern) {
  // find reports an empty pattern at once, at position 0, so it is turned away before the search.
  if (pattern.empty()) return false;
  // A hit inside a longer name does not end the search. In myos.Getenv("A"); os.Getenv("B") the
  // hit at 2 is refused and the one at 18 accepted. Going on from at + 1 also keeps overlapping
  // hits in reach.
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, at + 1)) {
    if (at_token_start(text, at, pattern)) return true;
  }
  return false;
}

std::optional<std::string> find_effect_pattern(std::span<const std::string_view> patterns,
                                               Language language, std::string_view text) {
  // List order decides, not the position in the text: for "performance.now(); Date.now()" the
  // TypeScript clock list gives "Date.now", its first entry.
  for (std::string_view pattern : patterns) {
    std::string searched =
        language == Language::PowerShell ? ascii_lower(pattern) : std::string(pattern);
    // The display form is a view into searched, which dies with this pass of the loop, so it is
    // copied into a string of its own. For PowerShell the caller gets the lowered form.
    if (occurs_at_token_start(text, searched)) return std::string(pattern_display(searched));
  }
  return std::nullopt;
}

}  // namespace zelvane::effects
