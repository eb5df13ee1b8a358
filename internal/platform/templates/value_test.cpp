/*
 * Draws small templates over C++ records and compares the text, so that each test checks the
 * record macro, Value and the template engine together. The records come first, then Anna() builds
 * the sample person and Draw() turns a snippet plus a Value into text. The tests cover field and
 * method access, how long values live, the wording of failures, records from another namespace and
 * values built by hand. The tests share no state: each builds its own values, and each Draw starts
 * a new Set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/fail.h"
#include "platform/templates/templates.h"
#include "platform/templates/templates_test.h"

namespace tarn::elsewhere {
// Records are declared in their own namespace; templates find them there.
struct Tile {
  std::string Key;
  bool Same(const Tile& other) const { return Key == other.Key; }
  // Takes a Value rather than a C++ list, so the template's argument arrives undecoded and is
  // walked with Len and At. Key "red" with the parts x and y gives "red-x-y"; an empty list gives
  // the bare key.
  std::string Joined(const templates::Value& parts) const {
    std::string out = Key;
    for (size_t i = 0; i < parts.Len(); ++i) out += "-" + std::string(parts.At(i).AsText());
    return out;
  }
};
TARN_RECORD(Tile, Key, Same, Joined);
}  // namespace tarn::elsewhere

namespace tarn::templates {
namespace {

using ::testing::HasSubstr;

struct Role {
  std::string Name;
  int64_t Level = 0;
};
TARN_RECORD(Role, Name, Level);

struct Person {
  std::string ID, Name;
  Role Post;
  bool OnShift = false;
  std::optional<std::string> Phone;
  std::vector<std::string> Tags;
  std::map<std::string, int> Hours;
  // Null ends the chain. A null Boss draws as nothing, while asking it for a field is a failure;
  // the tests below check both.
  std::shared_ptr<Person> Boss;

  // The word and ", " are repeated `times` times before the name: "Хей" with 3 gives "Хей, Хей,
  // Хей, Анна". Zero or a negative count leaves just the name.
  std::string Greeting(std::string_view word, int64_t times) const {
    std::string out;
    for (int64_t i = 0; i < times; ++i) out += std::string(word) + ", ";
    return out + Name;
  }
  // Strictly above 2: level 3 counts as senior, level 2 does not.
  bool Senior() const { return Post.Level > 2; }
  // Answers a new Role and leaves the person as it was: level 3 promoted by 2 is 5, while
  // Post.Level stays 3.
  Role Promoted(int64_t by) const { return Role{Post.Name, Post.Level + by}; }
};
TARN_RECORD(Person, ID, Name, Post, OnShift, Phone, Tags, Hours, Boss, Greeting, Senior, Promoted);

struct Page {
  std::string Title;
  std::vector<Person> People;
  std::function<std::string(std::string_view)> Shout;
};
TARN_RECORD(Page, Title, People, Shout);

Person Anna() {
  // The values follow the order in which the members are declared, so a member added or moved in
  // Person shifts them. Hours is a sorted map: "вт" comes out before "пн" although it is written
  // second here.
  Person p{"1", "Анна", {"бармен", 3}, true, "+7 900", {"пиво", "кухня"}, {{"пн", 8}, {"вт", 6}}, nullptr};
  p.Boss = std::make_shared<Person>(Person{"0", "Олег", {"хозяин", 9}, false, std::nullopt, {}, {}, nullptr});
  return p;
}

// Wraps the snippet in a template named "t" within the file t.html. The define stands on the same
// line as the snippet, which is why failures of one-line snippets point to t.html:1.
std::string Draw(const std::string& text, const Value& data) {
  Set s("t");
  s.ParseText("t.html", "{{define \"t\"}}" + text + "{{end}}");
  return s.Execute("t", data);
}

TEST(Record, FieldsMethodsAndNestedValues) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"{{.Name}} {{.ID}} {{.OnShift}}", "Анна 1 true"},
      {"{{.Post.Name}}/{{.Post.Level}}", "бармен/3"},
      {"{{.Phone}}|{{.Boss.Phone}}|", "+7 900||"},
      {"{{with .Boss.Phone}}есть{{else}}нет{{end}}", "нет"},
      {"{{range $i, $t := .Tags}}{{$i}}:{{$t}} {{end}}", "0:пиво 1:кухня "},
      {"{{range $d, $h := .Hours}}{{$d}}={{$h}};{{end}}", "вт=6;пн=8;"},
      {"{{index .Hours \"пн\"}} {{index .Tags 1}} {{len .Tags}}", "8 кухня 2"},
      {"{{.Boss.Name}} {{.Boss.Post.Level}} {{.Boss.Boss}}", "Олег 9 "},
      {"{{.Greeting \"Привет\" 2}}", "Привет, Привет, Анна"},
      {"{{3 | .Greeting \"Хей\" | printf \"%s!\"}}", "Хей, Хей, Хей, Анна!"},  // a piped value comes last
      {"{{if .Senior}}старший{{end}}", "старший"},
      {"{{(.Promoted 2).Level}} {{$r := .Promoted 1}}{{$r.Name}}", "5 бармен"},
      {"{{.Boss.Greeting \"Здравствуйте\" 1}}", "Здравствуйте, Олег"},
  };
  Person anna = Anna();
  for (const auto& c : cases) {
    // The same case is drawn from Value(anna) and from Value::View(anna), since both ways must
    // give the same text. The local `anna` outlives both values.
    EXPECT_EQ(Draw(c.text, Value(anna)), c.want) << c.text;
    EXPECT_EQ(Draw(c.text, Value::View(anna)), c.want) << c.text;
  }
}

TEST(Record, ListsOfRecordsFunctionFieldsAndLifetime) {
  Value page;
  {
    // The inner block destroys `p` before anything is drawn, so the checks below can pass only if
    // `page` does not lean on the local.
    Page p{"Люди", {Anna(), Person{"2", "Борис", {"повар", 1}, false, {}, {}, {}, nullptr}}, nullptr};
    p.Shout = [](std::string_view s) { return std::string(s) + "!"; };
    page = Value(std::move(p));  // the value keeps its own copy
  }
  Value people = *page.Get("People");
  EXPECT_EQ(people.kind(), Kind::List);
  EXPECT_EQ(people.Len(), 2u);
  EXPECT_EQ(people.At(1).As<Person>()->Name, "Борис");
  // Shout is a field that holds a function, so the template runs it through `call`; a method such
  // as Greeting is written with its arguments directly.
  EXPECT_EQ(Draw("{{.Title}}: {{range .People}}{{.Name}}{{if .Senior}}*{{end}} {{end}}{{call .Shout \"эй\"}}", page),
            "Люди: Анна* Борис эй!");
  Value element = people.At(0);
  // Drops the page value before the element is read again. `people` still holds the list at this
  // point.
  page = Value();
  EXPECT_EQ(element.Get("Name")->AsText(), "Анна");  // an element keeps its list alive
}

TEST(Record, MethodFailuresNameTheCall) {
  Person anna = Anna();
  struct Case {
    std::string text, want;
  } cases[] = {
      {"{{.Greeting \"a\"}}", "calling Person.Greeting: wrong number of arguments: want 2, got 1"},
      {"{{.Greeting 1 2}}", "calling Person.Greeting: want text, got int"},
      {"{{.Name 1}}", "Name is not a method but has arguments"},
      {"{{.Nope}}", "can't evaluate field Nope in type Person"},
      {"{{.Boss.Boss.Name}}", "can't evaluate field Name of a null value"},
      {"{{.Post.Name.X}}", "can't evaluate field X in type text"},
  };
  for (const auto& c : cases) {
    // The failure text is checked twice: for the cause, and for the template name and position
    // wrapped around it.
    std::string failure = FailureOf([&] { Draw(c.text, Value(anna)); });
    EXPECT_THAT(failure, HasSubstr(c.want));
    EXPECT_THAT(failure, HasSubstr("template \"t\" (t.html:1)"));
  }
}

TEST(Record, OtherNamespacesAndRecordArguments) {
  using elsewhere::Tile;
  // Two tiles share the key "amber", so Same must answer true for a and b and false for a and c.
  // This shows that a record passed from the template reaches the method as a Tile.
  Value v(Map{{"a", Value(Tile{"amber"})}, {"b", Value(Tile{"amber"})}, {"c", Value(Tile{"red"})},
              {"parts", Value(std::vector<std::string>{"x", "y"})}});
  EXPECT_EQ(Draw("{{.a.Same .b}} {{.a.Same .c}} {{.c.Joined .parts}}", v), "true false red-x-y");
  EXPECT_THAT(FailureOf([&] { Draw("{{.a.Same .parts}}", v); }),
              HasSubstr("calling Tile.Same: wrong type of argument: want Tile, got list"));
}

TEST(Record, HandMadeValues) {
  // "b" is given before "a", yet String() prints a first. The null inside the list prints as
  // nothing, which leaves the blank before "]]".
  Value v(Map{{"b", Value(List{1, "два", true, nullptr})}, {"a", Value(HTML{"<i>x</i>"})}});
  EXPECT_EQ(v.Len(), 2u);
  EXPECT_EQ(v.String(), "map[a:<i>x</i> b:[1 два true ]]");
  EXPECT_EQ(Draw("{{.a}} {{range .b}}[{{.}}]{{end}}", v), "<i>x</i> [1][два][true][]");
  // An empty list, an empty text and zero are false in an `if`; a record is true.
  EXPECT_FALSE(Value(List{}).Truth());
  EXPECT_FALSE(Value("").Truth());
  EXPECT_FALSE(Value(0).Truth());
  EXPECT_TRUE(Value(Anna()).Truth());
}

}  // namespace
}  // namespace tarn::templates
