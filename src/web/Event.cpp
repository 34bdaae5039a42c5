/*
 * Converts event kinds to and from the short lower-case words that name them, both ways by
 * searching one table, so a new kind needs its row there.
 */
#include "web/Event.h"

namespace web {

namespace {
struct KindName {
  EventKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {{EventKind::Click, "click"},   {EventKind::Change, "change"},
                               {EventKind::Exit, "exit"},     {EventKind::KeyUp, "keyup"},
                               {EventKind::Timer, "timer"},   {EventKind::ItemClick, "item"}};
}  // namespace

// Matches exactly, case included; an unknown word gives nullopt.
std::optional<EventKind> parseEventKind(std::string_view text) {
  for (const auto& k : kKinds) {
    if (text == k.name) return k.kind;
  }
  return std::nullopt;
}

const char* eventKindName(EventKind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "click";
}

}  // namespace web
