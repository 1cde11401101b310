/*
 * Backs the call monitor that the player's objects call on entry. Enter checks the rules in the
 * order they were added; the first match gives the failure code, counts down its remaining times,
 * and is erased when that count reaches zero. If recording is on, the call is then recorded
 * whether or not it failed. Name and Line turn a recorded call into text for a test to compare.
 */
#include "platform/player/CallMonitor.h"

#include <algorithm>
#include <stdexcept>

#include "platform/base/Text.h"

namespace platform::player {

// method must be set, since it is dereferenced.
std::string RecordedCall::Name() const { return CallMonitor::QualifiedName(*method); }

// For example, arguments {"1", "Rock"} on receiver "Mix" give "Iface::m(1, Rock) on Mix"; with an
// empty receiver the " on" part is left out.
std::string RecordedCall::Line() const {
  std::string line = Name() + "(";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) {
      line += ", ";
    }
    line += ToUtf8(arguments[i]);
  }
  line += ")";
  if (!receiver.empty()) {
    line += " on " + ToUtf8(receiver);
  }
  return line;
}

std::vector<std::string> CallMonitor::CallLines() const {
  std::vector<std::string> lines;
  lines.reserve(calls_.size());
  for (const RecordedCall& call : calls_) {
    lines.push_back(call.Line());
  }
  return lines;
}

std::string CallMonitor::QualifiedName(const MethodInfo& method) {
  return std::string(method.interfaceName) + "::" + std::string(method.methodName);
}

void CallMonitor::AddRule(std::string method, HRESULT failure, CallMatch match) {
  // Only failure codes may be injected; a success code throws.
  if (!FAILED(failure)) {
    throw std::invalid_argument("an injected result must be a failure");
  }
  // A rule allowed zero times could never match, so it is not stored.
  if (match.times == std::size_t{0}) {
    return;
  }
  rules_.push_back({std::move(method), failure, std::move(match)});
}

// Matches by the MethodInfo's address, not by its name.
std::size_t CallMonitor::Count(const MethodInfo& method) const noexcept {
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(),
                    [&](const RecordedCall& call) { return call.method == &method; }));
}

HRESULT CallMonitor::Enter(const MethodInfo& method, std::u16string_view receiver,
                           std::vector<std::u16string> arguments) {
  HRESULT result = S_OK;
  // The name is built only when there are rules to compare it with.
  const std::string name = rules_.empty() ? std::string() : QualifiedName(method);
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    const CallMatch& match = rule->match;
    // A rule's arguments must be a prefix of the call's arguments: {"2"} matches a call with {"2",
    // "x"} but not one with no arguments.
    if (rule->method != name || (match.on && *match.on != receiver) ||
        match.arguments.size() > arguments.size() ||
        !std::equal(match.arguments.begin(), match.arguments.end(), arguments.begin())) {
      continue;
    }
    result = rule->failure;
    // The loop breaks right after erase, so the invalidated iterator is never used again.
    if (rule->match.times && --*rule->match.times == 0) {
      rules_.erase(rule);
    }
    break;
  }
  if (recording_) {
    calls_.push_back({&method, std::u16string(receiver), std::move(arguments)});
  }
  return result;
}

}  // namespace platform::player
