// The render exports: data conversion, error stages, the file loader and the
// engine's bounds on nesting.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "data_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;
namespace fs = std::filesystem;

namespace {

// "ok: <text>" or "error: <message>" for a result value.
std::string outcome(TaggedVal* result) {
  // The OwnedVal takes over the result and releases it on return, so callers hand in a fresh value
  // and keep only the copied text.
  OwnedVal v(result);
  if (is_error_value(v.get())) {
    // An error value carries a map as its payload, and the text sits under the key "message". The
    // key is passed as bytes with an explicit length, hence the 7.
    const TaggedVal* msg =
        kiv_map_get_bytes(payload_ptr<KivMap>(v.get()), reinterpret_cast<const uint8_t*>("message"), 7);
    return "error: " + text_of(payload_ptr<const KivString>(msg));
  }
  // EXPECT rather than ASSERT, because ASSERT macros need a void function. A wrong tag is recorded
  // as a failure and the payload is still read as a string.
  EXPECT_EQ(v.get()->tag, KIV_TAG_STRING);
  return "ok: " + text_of(payload_ptr<const KivString>(v.get()));
}

// The temporary OwnedString lives until the end of the full expression, so the template text
// outlasts both the render call and the reading of its result.
std::string render(std::string_view text, const void* data = nullptr) {
  return outcome(kiv_template_render(OwnedString(text).get(), data));
}

OwnedVal json_value(std::string_view text) { return OwnedVal(kiv_parse_json(OwnedString(text).get())); }

// Compares at most p.size() characters from the front. A text shorter than the prefix compares
// unequal, so short results need no length check of their own.
bool starts_with(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Goes through the forms the data argument may take: a boxed record parsed from JSON, no pointer
// at all, a null box, a boxed map and a bare map pointer.
TEST(TemplateRender, DataKinds) {
  OwnedVal record = json_value(R"({"t": "Hi", "xs": [1, 2]})");
  EXPECT_EQ(render("<h1>{{ t }}</h1>{{ xs | join('+') }}", record.get()), "ok: <h1>Hi</h1>1+2");
  // Without data a name is undefined: it prints as nothing in the first bracket and lets default
  // supply 'u' in the second.
  EXPECT_EQ(render("[{{ t }}][{{ t | default('u') }}]"), "ok: [][u]");
  TaggedVal null_box{};
  EXPECT_EQ(render("[{{ t }}]", &null_box), "ok: []");

  KivMap* m = kiv_map_alloc(0, 0);
  OwnedString key("name");
  TaggedVal slot{KIV_TAG_STRING, {}, ptr_payload(make_string("kiv"))};
  kiv_map_set(m, key.get(), &slot);
  // The map keeps its own reference to the string, so the one made for the slot is dropped here.
  // Without this the string would outlive the map.
  kiv_string_release(payload_ptr<KivString>(&slot));
  // The box takes over the map. The bare pointer m stays usable below only because boxed is still
  // alive at that point.
  OwnedVal boxed(kiv_box_map(m));
  EXPECT_EQ(render("hello {{ name }}", boxed.get()), "ok: hello kiv");
  EXPECT_EQ(render("hello {{ name }}", m), "ok: hello kiv");
}

// The prefix tells at which stage a template fails. Unknown filters, unknown tests and unclosed
// blocks count as syntax errors, while missing loaders, bad operands and bad filter arguments show
// up only in rendering.
TEST(TemplateRender, ErrorStagesOfTextTemplates) {
  struct Case {
    const char* text;
    const char* prefix;
  };
  // Most entries pin only the stage, some also the line and wording. A template given as text has
  // no loader, so well-formed extends, include and import tags fail when rendered. The sum
  // 9223372036854775807 + 1 exceeds a signed 64-bit integer and must be an error instead of
  // wrapping round.
  const Case cases[] = {
      {"{% if x %}open", "error: template syntax error: "},
      {"{{ x | nofilter }}", "error: template syntax error: "},
      {"{{ x is notatest }}", "error: template syntax error: "},
      {"{% for %}", "error: template syntax error: "},
      {"{{ 'unterminated }}", "error: template syntax error: "},
      {"{% endfor %}", "error: template syntax error: "},
      {"{% extends 'base.jinja' %}", "error: template render error: "},
      {"{% include 'part.jinja' %}", "error: template render error: "},
      {"{{ missing.attr }}", "error: template render error: "},
      {"{{ 1 / 0 }}", "error: template render error: "},
      {"{{ 'a' < 1 }}", "error: template render error: "},
      {"{{ 5 | round('x') }}", "error: template render error: "},
      {"{{ 9223372036854775807 + 1 }}", "error: template render error: "},
      {"{% for x in 3 %}{% endfor %}", "error: template render error: "},
      {"{% set x %}open", "error: template syntax error: line 1: unclosed 'set' block"},
      {"{% call m %}{% endcall %}", "error: template syntax error: line 1: 'call' needs a macro call"},
      {"{% call m() %}open", "error: template syntax error: line 1: unclosed 'call' block"},
      {"{% import 'forms.jinja' %}", "error: template syntax error: line 1: expected 'as'"},
      {"{% from 'forms.jinja' import _private %}",
       "error: template syntax error: line 1: names starting with an underscore"},
      {"{% from 'forms.jinja' import %}", "error: template syntax error: "},
      {"{% for x in xs if %}{% endfor %}", "error: template syntax error: "},
      {"{% import 'forms.jinja' as f %}",
       "error: template render error: template not found: 'forms.jinja' (no loader)"},
      {"{% from 'forms.jinja' import a %}",
       "error: template render error: template not found: 'forms.jinja' (no loader)"},
      {"{% block b %}{{ super() }}{% endblock %}", "error: template render error: line 1: there is no parent block"},
      {"{{ [1, 2] | batch(0) }}", "error: template render error: filter 'batch': needs a line count of at least 1"},
      {"{{ [1] | batch(1000000000000, 0) }}", "error: template render error: filter 'batch': line count too large"},
      {"{{ 'x' | indent(none) }}", "error: template render error: filter 'indent': "},
      {"{{ [1] | map }}", "error: template render error: filter 'map': needs a filter name or an attribute"},
      {"{% for x in [1] %}{{ loop.previtem.name }}{% endfor %}",
       "error: template render error: line 1: there is no previous item"},
      {"{% macro m() %}{% call m() %}{% endcall %}{{ caller() }}{% endmacro %}{{ m() }}",
       "error: template render error: templates or macros nested too deeply"},
  };
  // The streamed operands are evaluated only on failure, so the second render runs just to show
  // the actual outcome.
  for (const Case& c : cases) EXPECT_TRUE(starts_with(render(c.text), c.prefix)) << c.text << " -> " << render(c.text);
  EXPECT_EQ(render("{% if x %}\nopen"), "error: template syntax error: line 1: unclosed 'if' block (expected 'endif')");
}

// Gives the file tests a folder tree of their own, built before a test and removed after it. The
// templates sit in views/, with secret.txt and top.jinja one level above, so names that try to
// leave views/ point at files that really exist and their refusal cannot be mistaken for a missing
// file.
class TemplateFiles : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart. Tests within one process
  // reuse the path, which works because TearDown empties it in between.
  fs::path dir = fs::temp_directory_path() / ("kiv-tmpl-" + std::to_string(getpid()));
  void SetUp() override {
    fs::create_directories(dir / "views");
    write("views/page.jinja", "{% extends 'base.jinja' %}{% block main %}page {{ who }}{% endblock %}");
    write("views/base.jinja", "<{% block main %}{% endblock %}>");
    write("views/broken.jinja", "{% if who %}never closed");
    write("views/escape.jinja", "{% include '../secret.txt' %}");
    write("views/absolute.jinja", "{% include '" + (dir / "secret.txt").string() + "' %}");
    write("views/self.jinja", "x{% include 'self.jinja' %}");
    // The macro prints its argument and then who, which is not a parameter. Its output therefore
    // shows whether the caller's data reached it.
    write("views/forms.jinja", "{% macro field(n) %}<{{ n }}{{ who }}>{% endmacro %}{% set kind = 'form' %}");
    // Brings in the same macro twice, once through a module name without context and once by name
    // with context, so one page shows both behaviours: <a> for the first and <bme> for the second.
    write("views/imports.jinja",
          "{% import 'forms.jinja' as f %}{% from 'forms.jinja' import field with context %}"
          "{{ f.field('a') }}{{ field('b') }}{{ f.kind }}");
    write("views/import_escape.jinja", "{% from '../secret.txt' import x %}");
    write("views/import_absolute.jinja", "{% import '" + (dir / "views/forms.jinja").string() + "' as f %}");
    write("views/import_self.jinja", "{% import 'import_self.jinja' as me %}");
    write("views/import_unknown.jinja", "{% from 'forms.jinja' import nothing %}[{{ nothing }}]{{ nothing() }}");
    write("secret.txt", "secret");
    write("top.jinja", "top {{ who }}");
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the link to the
  // parent folder made by a test below does no harm here.
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // render reads it. The parent folder must exist already.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  // Renders with who set to "me". The data stays alive until outcome has copied the text out.
  std::string render_path(const std::string& path) {
    OwnedVal data = json_value(R"({"who": "me"})");
    return outcome(kiv_template_render_path(OwnedString(path).get(), data.get()));
  }
};

TEST_F(TemplateFiles, LoadsFromTheDirectoryOfThePath) {
  EXPECT_EQ(render_path((dir / "views/page.jinja").string()), "ok: <page me>");
  // The working directory belongs to the whole process. Both results are stored first and the old
  // directory is restored before anything is checked, so TearDown never removes the directory the
  // process stands in.
  fs::path cwd = fs::current_path();
  fs::current_path(dir);
  std::string bare = render_path("top.jinja");
  std::string relative = render_path("views/page.jinja");
  fs::current_path(cwd);
  EXPECT_EQ(bare, "ok: top me");
  EXPECT_EQ(relative, "ok: <page me>");
  // Imported without context, a macro does not see the data; with it, it does.
  EXPECT_EQ(render_path((dir / "views/imports.jinja").string()), "ok: <a><bme>form");
  EXPECT_EQ(render_path((dir / "views/import_unknown.jinja").string()),
            "error: template render error: line 1: the template 'forms.jinja' (imported on line 1) does not export the "
            "name 'nothing'");
}

// The prefix separates the file named by the path from those it pulls in. A missing or malformed
// entry file gives "template error", while trouble with an included or imported name gives
// "template render error".
TEST_F(TemplateFiles, Failures) {
  struct Case {
    std::string path;
    std::string prefix;
  };
  // Absolute names are refused even when they point into the folder itself, as
  // import_absolute.jinja does. Only the leading slash is compared there, because the temporary
  // path differs between runs.
  const Case cases[] = {
      {(dir / "views/missing.jinja").string(), "error: template error: template not found"},
      {(dir / "views/broken.jinja").string(), "error: template error: "},
      {(dir / "views/escape.jinja").string(), "error: template render error: template name '../secret.txt' leaves"},
      {(dir / "views/absolute.jinja").string(), "error: template render error: template name '/"},
      {(dir / "views/self.jinja").string(), "error: template render error: templates or macros nested too deeply"},
      {(dir / "views/import_escape.jinja").string(),
       "error: template render error: template name '../secret.txt' leaves"},
      {(dir / "views/import_absolute.jinja").string(), "error: template render error: template name '/"},
      {(dir / "views/import_self.jinja").string(),
       "error: template render error: templates or macros nested too deeply"},
  };
  for (const Case& c : cases) {
    std::string got = render_path(c.path);
    EXPECT_TRUE(starts_with(got, c.prefix)) << c.path << " -> " << got;
  }
  EXPECT_EQ(outcome(kiv_template_render_path(nullptr, nullptr)), "error: invalid UTF-8 template path");
  // The byte 0xff occurs in no well-formed UTF-8 text, so the path is rejected before any file
  // lookup and with the same message as a null path.
  EXPECT_EQ(render_path("bad\xff.jinja"), "error: invalid UTF-8 template path");
}

// A symbolic link inside the folder that leads outside it is no template of
// the folder; one that stays inside works as its target.
TEST_F(TemplateFiles, LinksLeadingOutsideAreNotFound) {
  // A relative link target is resolved from the folder holding the link, so this reaches
  // secret.txt one level above views/.
  fs::create_symlink("../secret.txt", dir / "views/linked.jinja");
  // With this link the name 'up/secret.txt' contains no '..' and still leads outside, so checking
  // the spelling of a name is not enough to catch it.
  fs::create_symlink("..", dir / "views/up");
  fs::create_symlink("base.jinja", dir / "views/alias.jinja");
  write("views/uses_link.jinja", "{% include 'linked.jinja' %}");
  write("views/uses_dir_link.jinja", "{% include 'up/secret.txt' %}");
  write("views/uses_alias.jinja", "{% include 'alias.jinja' %}");
  EXPECT_EQ(render_path((dir / "views/linked.jinja").string()),
            "error: template error: template not found: 'linked.jinja'");
  EXPECT_EQ(render_path((dir / "views/uses_link.jinja").string()),
            "error: template render error: template not found: 'linked.jinja'");
  EXPECT_EQ(render_path((dir / "views/uses_dir_link.jinja").string()),
            "error: template render error: template not found: 'up/secret.txt'");
  // The alias leads to base.jinja, whose block is empty when nothing extends it, so only the angle
  // brackets remain.
  EXPECT_EQ(render_path((dir / "views/uses_alias.jinja").string()), "ok: <>");
}

// Covers separate sources of depth: nesting in the template text, which must fail in parsing, and
// endless macro calls, deep data and recursive loops, which must fail in rendering.
TEST(TemplateRender, DeepNestingIsAnErrorNotACrash) {
  std::string deep_expr = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
  std::string deep_ifs;
  for (int i = 0; i < 5000; ++i) deep_ifs += "{% if true %}";
  std::string deep_list = "{{ " + std::string(5000, '[') + std::string(5000, ']') + " }}";
  for (const std::string& t : {deep_expr, deep_ifs, deep_list})
    EXPECT_TRUE(starts_with(render(t), "error: template syntax error: ")) << t.substr(0, 40);
  EXPECT_TRUE(starts_with(render("{% macro f(n) %}{{ f(n) }}{% endmacro %}{{ f(1) }}"),
                          "error: template render error: templates or macros nested too deeply"));
  ArrayHeader* inner = kiv_array_alloc(1);
  // After each round inner names the outermost array, so the loop ends with 1001 arrays inside one
  // another, each but the innermost holding one element.
  for (int i = 0; i < 1000; ++i) {
    ArrayHeader* outer = kiv_array_alloc(1);
    uint64_t p = ptr_payload(inner);
    kiv_array_push(outer, &p, KIV_TAG_ARRAY);
    inner = outer;
  }
  KivMap* m = kiv_map_alloc(0, 0);
  OwnedString key("x");
  TaggedVal slot{KIV_TAG_ARRAY, {}, ptr_payload(inner)};
  kiv_map_set(m, key.get(), &slot);
  kiv_array_release(inner);
  OwnedVal data(kiv_box_map(m));
  // Printing, comparing, sorting and JSON output all have to descend into the value, so each must
  // stop with the same message.
  for (const char* t : {"{{ x }}", "{{ x == x }}", "{{ x | sort }}", "{{ x | tojson }}"})
    EXPECT_EQ(render(t, data.get()), "error: template render error: value nested too deeply") << t;
  // Length and indexing touch one level at a time and still work on the deep value: x and x[0][0]
  // hold one element each.
  EXPECT_EQ(render("{{ x | length }} {{ x[0][0] | length }}", data.get()), "ok: 1 1");
  EXPECT_EQ(render("{% for y in x recursive %}{{ loop(y) }}{% endfor %}", data.get()),
            "error: template render error: templates or macros nested too deeply");
}

// Hostile fragments never crash the engine: each gives text or an error value.
TEST(TemplateRender, MalformedTextGivesErrorValues) {
  // Pieces are joined without separators, so blanks and line breaks occur only where those pieces
  // are drawn.
  const char* pieces[] = {
      "{{",          "}}",      "{%",      "%}",     "{#",      "#}",        "-",        "if",
      "for",         "x",       "in",      "(",      ")",       "[",         "]",        "{",
      "}",           "'",       "\"",      "|",      "is",      "not",       ".",        ",",
      "=",           "1",       "endif",   "raw",    "endraw",  "block",     "endblock", "macro",
      "set",         "extends", "include", "\n",     " ",       "call",      "endcall",  "caller()",
      "import",      "from",    "as",      "endset", "super()", "recursive", "loop(x)",  "loop.cycle()",
      "with context"};
  const std::size_t n = sizeof pieces / sizeof pieces[0];
  std::uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = 0; k < 12; ++k) {
      // A linear congruential generator on wrapping 32-bit arithmetic. The fixed seed gives the
      // same 3000 texts in every run, and the upper half is used because the low bits of such a
      // generator repeat quickly.
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % n];
    }
    std::string got = render(text);
    // Either stage of failure is accepted, since both prefixes begin with "error: template ". The
    // text is printed on a mismatch so that it can be replayed alone.
    EXPECT_TRUE(starts_with(got, "ok: ") || starts_with(got, "error: template ")) << text;
  }
}

}  // namespace
