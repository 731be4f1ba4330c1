/*
 * Checks which environment variables and caveats a scan of Python source yields for pydantic
 * settings classes. A test writes a small Python module as a string, and `read` passes it through
 * `scan_python_facts` and flattens the outcome into plain strings. Those strings carry source line
 * numbers and are mostly compared as whole lists, so a changed order, a shifted line or one extra
 * entry fails a test. The tests cover class configuration, field aliases, inheritance and nested
 * models, and share only the import header `kHead`.
 */
#include "languages/python/obligations/env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

using Lines = std::vector<std::string>;

// "NAME (detail) @line" per env item and "family@line: text" per caveat.
struct Reading {
  // Kept in the order of the scan's facts; the tests rely on that order when they compare lists or
  // look at the last element.
  Lines items;
  // Holds caveats of every family, unlike `items`, so a settings class that also affects flags or
  // commands shows up here too.
  Lines notes;
  bool pydantic = false;
};

// Runs the full file scan instead of calling the settings reader directly, so import handling and
// the order of classes are tested as well.
Reading read(const std::string& source) {
  FactsReading reading = scan_python_facts("settings.py", source);
  Reading result;
  for (const Fact& fact : reading.facts) {
    // Facts of other families are dropped here, which means a stray flag or command fact would not
    // fail these tests.
    if (fact.kind != static_cast<std::uint8_t>(Family::Env)) continue;
    std::string line = fact.name;
    // The detail is optional: with one the line reads "PORT (default 8000) @5", without one just
    // "PORT @5".
    if (fact.detail) line += " (" + *fact.detail + ")";
    result.items.push_back(line + " @" + std::to_string(fact.line));
  }
  for (const FamilyNote& note : reading.notes)
    result.notes.push_back(std::string(family_spelling(note.family)) + "@" +
                           std::to_string(note.line) + ": " + note.text);
  result.pydantic = reading.detectors.contains({Family::Env, "pydantic"});
  return result;
}

const std::string kHead =
    "from pydantic_settings import BaseSettings, SettingsConfigDict\n"
    "from pydantic import BaseModel, Field, AliasChoices\n";

// One row of the configuration table; both lists must match completely, so an empty list asserts
// that nothing was reported.
struct Case {
  const char* name;
  std::string body;  // from line 3 on
  Lines items;
  Lines notes;
};

// Configuration that can be read changes the names: prefix `app_` and field `host` give
// `APP_HOST`, or `app_host` when case sensitive. An unknown prefix or a renaming option drops the
// items and leaves caveats, while an unrecognised key or custom sources keep the items and add
// caveats. Caveats point at the class line, 3, even when the setting stands on a later line.
TEST(PydanticSettings, ConfigurationNamesTheVariables) {
  const Case cases[] = {
      {"plain fields",
       "class S(BaseSettings):\n    host: str\n    port: int = 8000\n",
       {"HOST (settings field host) @4", "PORT (default 8000) @5"},
       {}},
      {"prefix from model_config",
       "class S(BaseSettings):\n    model_config = SettingsConfigDict(env_prefix='app_')\n"
       "    host: str\n",
       {"APP_HOST (settings field host) @5"},
       {}},
      {"case sensitive",
       "class S(BaseSettings):\n"
       "    model_config = SettingsConfigDict(env_prefix='app_', case_sensitive=True)\n"
       "    host: str\n",
       {"app_host (settings field host) @5"},
       {}},
      {"class keywords",
       "class S(BaseSettings, env_prefix='APP_'):\n    host: str\n",
       {"APP_HOST (settings field host) @4"},
       {}},
      {"dictionary",
       "class S(BaseSettings):\n    model_config = {'env_prefix': 'APP_'}\n    host: str\n",
       {"APP_HOST (settings field host) @5"},
       {}},
      {"inner Config",
       "class S(BaseSettings):\n    class Config:\n        env_prefix = 'APP_'\n    host: str\n",
       {"APP_HOST (settings field host) @6"},
       {}},
      {"prefix variable",
       "class S(BaseSettings, env_prefix=PREFIX):\n    host: str\n",
       {},
       {"env@3: settings env_prefix is not a string literal",
        "env@3: settings fields are read under a prefix that is not known"}},
      {"renaming",
       "class S(BaseSettings, populate_by_name=True):\n    host: str\n",
       {},
       {"env@3: settings config populate_by_name renames the fields; the variables they are "
        "read from are not enumerated"}},
      {"renaming switched off",
       "class S(BaseSettings, populate_by_name=False):\n    host: str\n",
       {"HOST (settings field host) @4"},
       {}},
      {"unknown and known keys",
       "class S(BaseSettings, foo=1, cli_prog_name='x', env_file='.env'):\n    host: str\n",
       {"HOST (settings field host) @4"},
       {"env@3: settings config foo is not followed; it may change which variables are read"}},
      {"command line",
       "class S(BaseSettings, cli_parse_args=True):\n    pass\n",
       {},
       {"flag@3: settings parse the command line (cli_parse_args); their flags and subcommands "
        "are not enumerated",
        "command@3: settings parse the command line (cli_parse_args); their flags and "
        "subcommands are not enumerated"}},
      {"config made by code",
       "class S(BaseSettings):\n    model_config = make_config()\n    x: int\n",
       {},
       {"env@3: settings config is not a literal; how its fields are named is not known",
        "env@3: settings fields are read under a prefix that is not known"}},
      {"sources chosen by code",
       "class S(BaseSettings):\n    x: int\n    @classmethod\n"
       "    def settings_customise_sources(cls, *a):\n        return a\n",
       {"X (settings field x) @4"},
       {"env@3: settings sources are chosen by code; the variables and flags they read are not "
        "enumerated",
        "flag@3: settings sources are chosen by code; the variables and flags they read are not "
        "enumerated"}},
      {"a plain model", "class M(BaseModel):\n    x: int\n", {}, {}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failure messages, since the rows all fail at the same two
    // expectations.
    SCOPED_TRACE(c.name);
    Reading reading = read(kHead + c.body);
    EXPECT_EQ(reading.items, c.items);
    EXPECT_EQ(reading.notes, c.notes);
  }
  // Uses the first row, so a plain settings class must stay at index 0; it shows that the detector
  // is reported without any configuration being present.
  EXPECT_TRUE(read(kHead + cases[0].body).pydantic);
}

// Each field stands on its own line, `a` on 4 through `q` on 20, so the line in an expected string
// identifies the field it came from.
TEST(PydanticSettings, FieldsAndAliases) {
  Reading reading =
      read(kHead +
           "class S(BaseSettings):\n"
           "    a: int = 1\n"
           "    b: int\n"
           "    c: Optional[str] = None\n"
           "    d = 1\n"
           "    _e: int\n"
           "    f: ClassVar[int] = 1\n"
           "    g: int = Field(5, alias='G_ALIAS')\n"
           "    h: int = Field(alias='A', validation_alias='B')\n"
           "    i: int = Field(validation_alias=AliasChoices('I1', 'I2'))\n"
           "    j: int = Field(validation_alias=AliasChoices('J', AliasPath('b', 0)))\n"
           "    k: int = Field(env=['K1', 'K2'])\n"
           "    l: int = Field(env=NAME)\n"
           "    m: int = Field(**extra)\n"
           "    n: int = Field(default=1)\n"
           "    o: Annotated[str, Field(alias='O')]\n"
           "    p: Annotated[str, Field(alias='X')] = Field(alias='P')\n"
           "    q: int = Field(validation_alias=AliasChoices())\n"
           "    for _ in range(2):\n"
           "        pass\n");
  // Four fields leave no item: `d` has no annotation, `_e` starts with an underscore, `f` is a
  // `ClassVar` and `q` has an empty `AliasChoices()`. An alias replaces the field's name,
  // `validation_alias` wins over `alias` (`h` gives `B`), and a `Field` call in the value wins
  // over one in the annotation (`p` gives `P`). Defaults inside `Field(...)` do not reach the
  // detail, as `g` and `n` show.
  EXPECT_EQ(reading.items, (Lines{"A (default 1) @4", "B (settings field b) @5",
                                  "C (default None) @6", "G_ALIAS (settings field g) @10",
                                  "B (settings field h) @11", "I1 (settings field i) @12",
                                  "I2 (settings field i) @12", "K1 (settings field k) @14",
                                  "K2 (settings field k) @14", "N (settings field n) @17",
                                  "O (settings field o) @18", "P (settings field p) @19"}));
  // These come from `j`, `l` and `m`. One part that is not a literal gives up the whole field: `j`
  // lists the literal 'J' beside an `AliasPath`, yet no `J` item appears above.
  EXPECT_EQ(reading.notes, (Lines{"env@13: settings field alias is not made of string literals",
                                  "env@15: settings field alias is not made of string literals",
                                  "env@16: settings field alias is not made of string literals"}));
}

TEST(PydanticSettings, InheritanceInAndOutsideTheFile) {
  const std::string base =
      "class Base(BaseSettings):\n    model_config = SettingsConfigDict(env_prefix='A_')\n"
      "    x: int\n";
  EXPECT_EQ(read(kHead + base +
                 "class Child(Base):\n    model_config = SettingsConfigDict(env_prefix='B_')\n"
                 "    y: int\n")
                .items,
            (Lines{"A_X (settings field x) @5", "B_Y (settings field y) @8",
                   "B_X (settings field x) @5"}));
  // Without its own configuration the child takes the prefix `A_`. Its inherited `x` would give
  // the same entry as the base did, and the list holds that entry once.
  EXPECT_EQ(read(kHead + base + "class Child(Base):\n    y: int\n").items,
            (Lines{"A_X (settings field x) @5", "A_Y (settings field y) @7"}));

  const std::string imported =
      "from pydantic_settings import SettingsConfigDict\nfrom app.config import AppConfig\n"
      "class Child(AppConfig):\n    y: int\n"
      "class GrandChild(Child):\n    z: int\n";
  // The caveat names the direct base of the class it is reported on, so `GrandChild` is reported
  // for `Child` and not for `AppConfig`.
  EXPECT_EQ(read(imported).notes,
            (Lines{"env@3: settings class inherits from imported AppConfig; its fields are not "
                   "followed",
                   "env@5: settings class inherits from imported Child; its fields are not "
                   "followed"}));
  // The same class without the `pydantic_settings` import yields no caveat, so an ordinary class
  // with an imported base is not taken for a settings class.
  EXPECT_EQ(read("from app.config import AppConfig\nclass Child(AppConfig):\n    y: int\n").notes,
            Lines{});
  // A base called `BaseSettings` is enough for a caveat even when it comes from another module.
  EXPECT_EQ(read("from other import BaseSettings\nclass S(BaseSettings):\n    y: int\n").notes,
            Lines{"env@2: settings class inherits from imported BaseSettings; its fields are not "
                  "followed"});

  // A chain of twenty classes: the last reads itself and its fifteen nearest ancestors.
  std::string chain = kHead + "class C0(BaseSettings, env_prefix='P_'):\n    f0: int\n";
  // Every class gets its own prefix, so the fields it inherits have names no other class produces
  // and none of them merge.
  for (int i = 1; i < 20; ++i)
    chain += "class C" + std::to_string(i) + "(C" + std::to_string(i - 1) + ", env_prefix='Q" +
             std::to_string(i) + "_'):\n    f" + std::to_string(i) + ": int\n";
  Lines items = read(chain).items;
  std::size_t last_class = 0;
  // Finds where the entries of `C19` begin; its own field comes first and its ancestors' fields
  // follow.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].starts_with("Q19_F19 ")) last_class = i;
  // Counts from `Q19_F19` down to `Q19_F4`, which is 16 entries; `f3` to `f0` are beyond the
  // limit. The count works because `C19` is the last class of the source.
  EXPECT_EQ(items.size() - last_class, 16u);
}

TEST(PydanticSettings, NestedModels) {
  const std::string models =
      kHead +
      "import enum\n"
      "class Database(BaseModel):\n    host: str\n    port: int = 5432\n"
      "class Cache(BaseModel):\n    url: str\n"
      "class Color(enum.Enum):\n    RED = 1\n"
      "class Empty(BaseModel):\n    pass\n"
      "class Aliased(BaseModel):\n    host: str = Field(alias='DB_HOST')\n"
      "    other: str = Field(validation_alias=AliasChoices('A', 'B'))\n"
      "class S(BaseSettings):\n"
      "    model_config = SettingsConfigDict(env_prefix='APP_', env_nested_delimiter='__')\n";
  // Two header lines and fifteen lines of `models` come before it. Adding a line to `models` means
  // changing this number and the "env@18" texts below.
  const int line = 18;  // the field's line
  auto at = [&](const std::string& text) { return text + " @" + std::to_string(line); };
  // The field's own variable is expected along with the nested ones, and nested entries carry the
  // line of the settings field, not the model's line. `APP_` + `DB` + `__` + `HOST` gives
  // `APP_DB__HOST`.
  const Lines nested = {at("APP_DB (settings field db)"),
                        at("APP_DB__HOST (nested settings field db.host)"),
                        at("APP_DB__PORT (nested settings field db.port)")};
  // Optional, union with None, `Annotated` and a quoted name must all lead to the same model and
  // the same three entries.
  for (const char* annotation : {"Database", "Optional[Database]", "Database | None",
                                 "Annotated[Database, Field()]", "'Database'"}) {
    SCOPED_TRACE(annotation);
    Reading reading = read(models + "    db: " + annotation + "\n");
    EXPECT_EQ(reading.items, nested);
    EXPECT_EQ(reading.notes, Lines{});
  }
  const std::string not_followed =
      "env@18: settings field db may be read as nested variables under __; its type is not "
      "defined in this file";
  // A union of two models, a dict, an undefined name and a model without fields all end in the
  // same caveat.
  for (const char* annotation : {"Database | Cache", "dict[str, str]", "Imported", "Empty"}) {
    SCOPED_TRACE(annotation);
    EXPECT_EQ(read(models + "    db: " + annotation + "\n").notes, Lines{not_followed});
  }
  // These count as plain values: only `APP_DB` is recorded, without a caveat. That includes a list
  // of models, whose element type is not followed.
  for (const char* annotation : {"list[Database]", "Color", "AnyUrl", "SecretStr"}) {
    SCOPED_TRACE(annotation);
    Reading reading = read(models + "    db: " + annotation + "\n");
    EXPECT_EQ(reading.items.size(), 1u);
    EXPECT_EQ(reading.notes, Lines{});
  }
  Reading aliased = read(models + "    db: Aliased\n");
  // A single alias replaces the nested field's name but still goes behind the prefix and
  // delimiter. `AliasChoices` with two names yields a caveat and no variable.
  EXPECT_EQ(aliased.items, (Lines{at("APP_DB (settings field db)"),
                                  at("APP_DB__DB_HOST (nested settings field db.DB_HOST)")}));
  EXPECT_EQ(aliased.notes,
            Lines{"env@18: nested settings field db.other has an alias that is not followed"});

  // Seven models each holding the next: six levels are recorded, then the caveat.
  std::string deep = kHead;
  // Counts down so that each model is defined before the one that holds it; `M7` has no `m` and
  // ends the chain.
  for (int i = 7; i >= 1; --i)
    deep += "class M" + std::to_string(i) + "(BaseModel):\n    v: int\n" +
            (i < 7 ? "    m: M" + std::to_string(i + 1) + "\n" : "");
  deep += "class S(BaseSettings, env_nested_delimiter='_'):\n    m: M1\n";
  Reading deep_reading = read(deep);
  // One `M` stands for the settings field and six for the `m` fields of `M1` to `M6`. In each
  // model `v` is declared before `m`, so the deepest `m` is the last entry.
  EXPECT_EQ(deep_reading.items.back().substr(0, deep_reading.items.back().find(' ')),
            "M_M_M_M_M_M_M");
  // Only the step into `M7` is refused, so one caveat is expected, with the path of the field that
  // holds `M7`.
  EXPECT_EQ(deep_reading.notes.size(), 1u);
  EXPECT_NE(deep_reading.notes.front().find("settings field m.m.m.m.m.m.m nests models too deep"),
            std::string::npos)
      << deep_reading.notes.front();

  Reading sensitive = read(kHead +
                           "class Db(BaseModel):\n    Host: str\n"
                           "class S(BaseSettings, env_prefix='app_', env_nested_delimiter='__', "
                           "case_sensitive=True):\n    db: Db\n");
  // Case sensitivity reaches into nested names: the `H` of `Host` is kept and the prefix stays in
  // lower case.
  EXPECT_EQ(sensitive.items.back(), "app_db__Host (nested settings field db.Host) @6");
}

}  // namespace
}  // namespace zelvane::obligations::python
