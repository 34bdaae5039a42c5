// The event protocol's JSON: decoding a clock-page event (13 values) and encoding typical answers,
// each now and as it was on the toolkit's JSON parser and UTF-8 escaping (kept below as
// `previous`), in the same run. The answers come from real controls: a change of the client list
// that refills the project and task lists, and a timer tick that sets one box.
//
//   protocol_bench --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
//                  --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/UTF8String.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "web/Controls.h"
#include "web/Page.h"
#include "web/TestSession.h"
#include "web/detail/Protocol.h"

namespace previous {

// Empty text counts as plain and gives just the two quotes. Slash, DEL, control characters,
// non-ASCII bytes and the markup characters all leave the short path, so "Signage" is copied as it
// stands while "Spa <phase 2>" goes through the escaping below.
std::string jsonString(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    // The cast matters where char is signed: UTF-8 bytes above 0x7f would otherwise compare as
    // negative numbers.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '/' && c != '<' && c != '>' && c != '&';
  });
  if (plain) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out.append(text);
    out += '"';
    return out;
  }
  const std::string escaped = Poco::UTF8::escape(std::string(text), true);
  std::string out = "\"";
  // A lower bound only: every <, > or & grows from one character to six, so the string may still
  // reallocate.
  out.reserve(escaped.size() + 2);
  for (char c : escaped) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

// Gives no event for malformed JSON, a root that is not an object or a kind parseEventKind does
// not know. Missing token, page, source, arg and values are tolerated and leave empty text, 0 or
// an empty list.
std::optional<web::detail::DecodedEvent> decodeEvent(const std::string& body) {
  try {
    Poco::JSON::Parser parser;
    auto root = parser.parse(body).extract<Poco::JSON::Object::Ptr>();
    if (!root) return std::nullopt;
    web::detail::DecodedEvent e;
    e.token = root->optValue<std::string>("token", "");
    e.request.pageId = root->optValue<long>("page", 0);
    e.request.source = root->optValue<std::string>("source", "");
    auto kind = web::parseEventKind(root->optValue<std::string>("kind", ""));
    if (!kind) return std::nullopt;
    e.request.kind = *kind;
    e.request.argument = root->optValue<std::string>("arg", "");
    if (auto values = root->getObject("values")) {
      // The toolkit's object iterates by key, not in the order of the body, so the values come out
      // sorted by name; sameResults relies on this.
      for (const auto& [name, value] : *values) {
        if (value.isString()) e.request.values.emplace_back(name, value.extract<std::string>());
        else e.request.values.emplace_back(name, value.convert<std::string>());
      }
    }
    return e;
  } catch (const std::exception&) {
    // Parser errors and failed conversions arrive here as exceptions and end like an unknown kind,
    // with no event.
    return std::nullopt;
  }
}

// An empty list gives "[]"; the comma goes before each element but the first, so none trails.
std::string encodeStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    out += jsonString(texts[i]);
  }
  return out + "]";
}

std::string encodeScripts(const std::vector<web::ScriptCall>& scripts) {
  std::string out = "[";
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (i) out += ',';
    out += "{\"fn\":" + jsonString(scripts[i].function) + ",\"args\":" + encodeStrings(scripts[i].args) + "}";
  }
  return out + "]";
}

// Updates, messages and scripts are written even when empty, as []; the remaining members appear
// only when the result carries them.
std::string encodeResult(const web::EventResult& r) {
  std::string out = "{\"updates\":[";
  for (std::size_t i = 0; i < r.updates.size(); ++i) {
    if (i) out += ',';
    out += "{\"id\":" + jsonString(r.updates[i].first) + ",\"html\":" + jsonString(r.updates[i].second) + "}";
  }
  out += "],\"messages\":" + encodeStrings(r.messages);
  out += ",\"scripts\":" + encodeScripts(r.scripts);
  if (r.alert) out += ",\"alert\":" + jsonString(*r.alert);
  if (r.title) out += ",\"title\":" + jsonString(*r.title);
  if (r.focus) out += ",\"focus\":" + jsonString(*r.focus);
  if (r.navigated) {
    // The page id is written as a bare number, so it needs no escaping; title and html are quoted
    // text.
    out += ",\"navigate\":{\"page\":" + std::to_string(r.pageId) + ",\"title\":" + jsonString(r.pageTitle) +
           ",\"html\":" + jsonString(r.pageHtml) + "}";
  }
  // signInAgain is written only together with the end text.
  if (r.ended) out += ",\"end\":" + jsonString(*r.ended) + ",\"again\":" + jsonString(r.signInAgain);
  if (r.token) out += ",\"token\":" + jsonString(*r.token);
  return out + "}";
}

}  // namespace previous

namespace {

// In the raw string the \" in edtComments stays a JSON escape, so decoding meets escaped quotes as
// well as multi-byte characters.
const std::string kClockEvent =
    R"({"token":"3f9a0c5be18d47a2c6e05b9d1f7a3e8c24b6d0f9a1c3e5b7","page":7,"source":"cboClient",)"
    R"("kind":"change","arg":"","values":{"edtLoginID":"User 01","edtDate":"3/14/2025","cboClient":"3",)"
    R"("cboProject":"-1","cboTask":"-1","cboItem":"-1","edtNumItems":"","edtIn":"8:30:00 AM",)"
    R"("edtComments":"Grüße \"x\" – Besprechung","edtOut":"","edtTimeSpent":"1.25","edtProjTotal":"12.50",)"
    R"("edtDayTotal":"3.75"}})";

// The clock page's lists and boxes, as far as the two answers need them.
class ClockPage : public web::Page {
 public:
  explicit ClockPage(web::Session& s) : Page(s, "Hourwick - Time Clock", 800, 600) {
    auto* client = add<web::ComboBox>("cboClient");
    client->setItems({"", "Harbor Lights Hotel", "Müller & Söhne GmbH", "Northwind <Trading>"});
    client->setBounds(16, 120, 248, 28);
    cboProject = add<web::ComboBox>("cboProject");
    cboProject->setBounds(16, 176, 248, 28);
    cboTask = add<web::ComboBox>("cboTask");
    cboTask->setBounds(16, 232, 248, 28);
    edtTimeSpent = add<web::Edit>("edtTimeSpent");
    edtTimeSpent->setBounds(488, 344, 136, 28);
    client->onAsyncChange = [this] { cboClientAsyncChange(); };
    // The text differs from the "0.00" a client change leaves in the box, so a tick after that
    // change really alters it.
    add<web::Timer>("Timer1", 60000)->onAsyncTimer = [this] { edtTimeSpent->setText("1.27"); };
  }

 private:
  void cboClientAsyncChange() {
    // One empty entry plus twelve names make 13 items; several hold quotes, markup or non-ASCII
    // characters, so encoding uses both paths of jsonString.
    std::vector<std::string> projects = {""};
    for (const char* p : {"Renovation – Lobby", "Website & Booking", "Annual audit 2025", "Staff training",
                          "Kitchen refit", "Spa <phase 2>", "Signage", "Parking \"east\"", "Roof repair",
                          "Wi-Fi upgrade", "Grüße campaign", "Menu design"}) {
      projects.emplace_back(p);
    }
    cboProject->setItems(projects);
    cboTask->setItems({"", "Design", "Meeting", "Travel", "Build", "Testing", "Support", "Documentation"});
    edtTimeSpent->setText("0.00");
  }

  // Set in the constructor from what add returns, before any handler can run; this class deletes
  // none of them.
  web::ComboBox* cboProject;
  web::ComboBox* cboTask;
  web::Edit* edtTimeSpent;
};

struct Answers {
  web::EventResult change, tick;
};

// Built once, on the first call, and shared by the check and the benchmarks. The results are held
// by value, so they outlive the test session.
const Answers& answers() {
  static const Answers a = [] {
    web::TestSession t;
    t.start<ClockPage>();
    Answers r;
    t.select("cboClient", "Harbor Lights Hotel");
    r.change = t.change("cboClient");
    // The tick must follow the change: both write edtTimeSpent, first "0.00", then "1.27".
    r.tick = t.timer("Timer1");
    return r;
  }();
  return a;
}

void BM_DecodeEvent(benchmark::State& state, bool now) {
  for (auto _ : state) {
    auto e = now ? web::detail::decodeEvent(kClockEvent) : previous::decodeEvent(kClockEvent);
    benchmark::DoNotOptimize(e);
  }
}

// The member pointer picks the answer, which is fetched before the loop so that building it is not
// timed.
void BM_EncodeResult(benchmark::State& state, bool now, const web::EventResult Answers::*which) {
  const web::EventResult& r = answers().*which;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = now ? web::detail::encodeResult(r) : previous::encodeResult(r);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(BM_DecodeEvent, clock_previous, false);
BENCHMARK_CAPTURE(BM_DecodeEvent, clock_now, true);
// Only member addresses are captured here, so registration at program start does not build the
// answers.
BENCHMARK_CAPTURE(BM_EncodeResult, change_previous, false, &Answers::change);
BENCHMARK_CAPTURE(BM_EncodeResult, change_now, true, &Answers::change);
BENCHMARK_CAPTURE(BM_EncodeResult, tick_previous, false, &Answers::tick);
BENCHMARK_CAPTURE(BM_EncodeResult, tick_now, true, &Answers::tick);

// Both ways must give the same event and answers a parser reads alike, or the figures mean nothing.
bool sameResults() {
  auto a = web::detail::decodeEvent(kClockEvent);
  auto b = previous::decodeEvent(kClockEvent);
  if (!a || !b || a->token != b->token || a->request.source != b->request.source || a->request.values.size() != 13) {
    return false;
  }
  // Only the current decoder's values need sorting; the previous one already delivers them by
  // name.
  std::sort(a->request.values.begin(), a->request.values.end());
  if (a->request.values != b->request.values) return false;
  auto parsed = [](const std::string& json) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(Poco::JSON::Parser().parse(json), out);
    return out.str();
  };
  for (const web::EventResult* r : {&answers().change, &answers().tick}) {
    // An answer without updates also fails, since it would measure next to nothing.
    if (r->updates.empty() || parsed(web::detail::encodeResult(*r)) != parsed(previous::encodeResult(*r))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before any benchmark, so a mismatch ends with exit code 1 and no figures; it also builds
  // the answers ahead of the timing.
  if (!sameResults()) {
    std::fprintf(stderr, "the two ways disagree\n");
    return 1;
  }
  std::printf("event body %zu bytes; answers: change %zu updates, tick %zu\n", kClockEvent.size(),
              answers().change.updates.size(), answers().tick.updates.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
