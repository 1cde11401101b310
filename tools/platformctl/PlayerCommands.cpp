/*
 * Runs the "player" subcommands against the player application of the current session over COM.
 * RunPlayerCommand checks the subcommand name and its word count against the Commands table before
 * anything is contacted. Bind then gets a class factory for CLSID_PlayerApplication in this
 * process's session, retrying while the server reports that it is starting, and creates an
 * IPlayerApplicationControl. The chosen entry's run function turns the words into BSTRs, BSTR
 * SAFEARRAYs or an index and makes one call on the control. A failing HRESULT is printed in
 * hexadecimal and exits with 1.
 */
#include "tools/platformctl/PlayerCommands.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <thread>

#include "platform/base/Text.h"
#include "platform/com/Activation.h"
#include "platform/kernel/Session.h"
#include "platform/player/PlayerApplication.h"
#include "platform/player/PlayerApplicationControl.h"

namespace platformctl {

// Printed after player usage errors and as part of platformctl --help.
const char kPlayerUsage[] =
    "commands on the player application of this session (started when none runs):\n"
    "  player dock | undock             dock or undock the player\n"
    "  player add-track <attribute>=<value>...\n"
    "                                   add a track with those attributes\n"
    "  player remove-track <name>       remove the first track of that name\n"
    "  player add-playlist <name> <type> [<track>...]\n"
    "                                   add a playlist (type Auto: an automatic one) of the\n"
    "                                   tracks named\n"
    "  player remove-playlist <name>    remove the first playlist of that name\n"
    "  player add-entry <playlist> <index> <track>\n"
    "                                   insert a track into a playlist at the index\n"
    "  player remove-entry <playlist> <index>\n"
    "                                   remove a playlist's entry at the index\n"
    "  player play | pause | stop | next | previous\n"
    "                                   drive playback\n"
    "  (a tree item is selected with tree-click on the window class WMPlayerApp, id 1007)\n";

namespace {

using platform::ComPtr;
using Words = std::vector<std::string>;

// How long the tool waits for an application that is starting.
constexpr auto kStartLimit = std::chrono::seconds(20);
// With the 20-second limit, Bind can make roughly 400 attempts at most, fewer when each call
// itself takes time.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// The length is passed explicitly, so the BSTR holds exactly the converted UTF-16 units, embedded
// NULs included; the returned UniqueBstr owns it.
UniqueBstr Bstr(const std::string& text) {
  const std::u16string wide = platform::FromUtf8(text);
  return UniqueBstr(SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size())));
}

platform::UniqueSafeArray TextArray(const Words& texts) {
  // One-dimensional BSTR vector with lower bound 0 and one slot per text; an empty word list gives
  // an array of zero elements.
  platform::UniqueSafeArray array(
      SafeArrayCreateVector(VT_BSTR, 0, static_cast<std::uint32_t>(texts.size())));
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(texts.size()); ++index) {
    // SafeArrayPutElement stores its own copy of a BSTR, so the temporary from Bstr may be freed
    // at the end of this statement.
    SafeArrayPutElement(array.get(), &index, Bstr(texts[static_cast<std::size_t>(index)]).get());
  }
  return array;
}

std::optional<std::int32_t> Index(const std::string& text) {
  try {
    std::size_t used = 0;
    // Decimal only; "-1" is accepted, "12x" stops early and is rejected below, and values beyond
    // int range throw and become nothing.
    const int value = std::stoi(text, &used);
    return used == text.size() ? std::optional(value) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The control of this session's application, waiting while it starts; the failure otherwise.
HRESULT Bind(ComPtr<IPlayerApplicationControl>& control) {
  static_cast<void>(platform::player::kPlayerApplicationControlRegistered);
  ComPtr<IClassFactory> factory;
  const auto limit = std::chrono::steady_clock::now() + kStartLimit;
  HRESULT hr = S_OK;
  // The loop repeats only while the result is kServerStarting and the deadline has not passed;
  // success or any other failure ends it at once.
  while ((hr = platform::BindClassObject(platform::ProcessSessionId(), CLSID_PlayerApplication,
                                         platform::IidOf<IClassFactory>, factory.put_void())) ==
             kServerStarting &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(kRetryPause);
  }
  // A binding failure is returned as it is, for the caller to print in hexadecimal.
  if (FAILED(hr)) {
    return hr;
  }
  // No outer object is given, so the instance is not aggregated; control receives the interface.
  return factory->CreateInstance(nullptr, platform::IidOf<IPlayerApplicationControl>,
                                 control.put_void());
}

// least and most bound the number of words after the command's name, checked before the
// application is bound; shape is the usage line printed when the count is off.
struct Command {
  std::size_t least;  // words after the command's name
  std::size_t most;
  const char* shape;
  std::function<HRESULT(IPlayerApplicationControl&, const Words&)> run;
};

HRESULT Transport(IPlayerApplicationControl& control, PlayerTransport command) {
  return control.Transport(command);
}

const std::map<std::string, Command>& Commands() {
  // All bits set: used as most, it means no upper limit on the word count.
  constexpr std::size_t kAny = ~std::size_t{0};
  static const std::map<std::string, Command> commands{
      {"dock", {0, 0, "dock", [](auto& c, const Words&) { return c.SetDocked(VARIANT_TRUE); }}},
      {"undock",
       {0, 0, "undock", [](auto& c, const Words&) { return c.SetDocked(VARIANT_FALSE); }}},
      {"add-track",
       {1, kAny, "add-track <attribute>=<value>...",
        [](auto& c, const Words& w) -> HRESULT {
          Words pairs;
          for (const std::string& word : w) {
            // Splits at the first '=', so "title=a=b" gives key "title" and value "a=b"; a word
            // with no '=' or an empty key rejects the whole command before anything is sent.
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos || equals == 0) {
              return E_INVALIDARG;
            }
            pairs.push_back(word.substr(0, equals));
            pairs.push_back(word.substr(equals + 1));
          }
          // Keys and values alternate in one array: "title=Song year=1999" becomes ["title",
          // "Song", "year", "1999"].
          return c.AddTrack(TextArray(pairs).get());
        }}},
      {"remove-track",
       {1, 1, "remove-track <name>",
        [](auto& c, const Words& w) { return c.RemoveTrack(Bstr(w[0]).get()); }}},
      {"add-playlist",
       {2, kAny, "add-playlist <name> <type> [<track>...]",
        [](auto& c, const Words& w) {
          // Words after the name and type are track names; with none, an empty array is passed.
          return c.AddPlaylist(Bstr(w[0]).get(), Bstr(w[1]).get(),
                               TextArray(Words(w.begin() + 2, w.end())).get());
        }}},
      {"remove-playlist",
       {1, 1, "remove-playlist <name>",
        [](auto& c, const Words& w) { return c.RemovePlaylist(Bstr(w[0]).get()); }}},
      {"add-entry",
       {3, 3, "add-entry <playlist> <index> <track>",
        [](auto& c, const Words& w) {
          // w[1] exists because the word count was checked first; a non-number gives E_INVALIDARG,
          // which the caller reports with the same hint as an unknown entry.
          const std::optional<std::int32_t> index = Index(w[1]);
          return index ? c.InsertEntry(Bstr(w[0]).get(), *index, Bstr(w[2]).get()) : E_INVALIDARG;
        }}},
      {"remove-entry",
       {2, 2, "remove-entry <playlist> <index>",
        [](auto& c, const Words& w) {
          const std::optional<std::int32_t> index = Index(w[1]);
          return index ? c.RemoveEntry(Bstr(w[0]).get(), *index) : E_INVALIDARG;
        }}},
      {"play", {0, 0, "play", [](auto& c, const Words&) { return Transport(c, kTransportPlay); }}},
      {"pause",
       {0, 0, "pause", [](auto& c, const Words&) { return Transport(c, kTransportPause); }}},
      {"stop", {0, 0, "stop", [](auto& c, const Words&) { return Transport(c, kTransportStop); }}},
      {"next", {0, 0, "next", [](auto& c, const Words&) { return Transport(c, kTransportNext); }}},
      {"previous",
       {0, 0, "previous", [](auto& c, const Words&) { return Transport(c, kTransportPrevious); }}},
  };
  return commands;
}

std::string Hex(HRESULT hr) {
  char text[16];
  // Prints the HRESULT's bits as eight upper-case hex digits, so E_INVALIDARG reads 0x80070057.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

int RunPlayerCommand(const std::vector<std::string>& words, std::ostream& /*out*/,
                     std::ostream& errors) {
  // An empty word list and an unknown name take the same path to the error below.
  const auto found = words.empty() ? Commands().end() : Commands().find(words[0]);
  const Words rest = words.empty() ? Words() : Words(words.begin() + 1, words.end());
  // A wrong word count is caught here, so a malformed command never starts or contacts the
  // application.
  if (found == Commands().end() || rest.size() < found->second.least ||
      rest.size() > found->second.most) {
    errors << "platformctl: "
           << (found == Commands().end() ? std::string("unknown player command")
                                         : std::string("usage: player ") + found->second.shape)
           << "\n"
           << kPlayerUsage;
    return 2;
  }
  ComPtr<IPlayerApplicationControl> control;
  // Binding may start the application and wait for it up to kStartLimit.
  if (const HRESULT hr = Bind(control); FAILED(hr)) {
    errors << "platformctl: the player application cannot be reached (hr " << Hex(hr)
           << "; is it registered?)\n";
    return 1;
  }
  if (const HRESULT hr = found->second.run(*control, rest); FAILED(hr)) {
    errors << "platformctl: player " << words[0] << " failed (hr " << Hex(hr)
           << (hr == E_INVALIDARG ? ": no such track, playlist or entry" : "") << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace platformctl
