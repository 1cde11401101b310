/*
 * Runs the platformctl command line. Run looks up the first argument in a table of window, shell,
 * tree view and player commands. If the name is not there it tries the session commands, and
 * otherwise it prints usage. Every command gets a Context holding the arguments and the two output
 * streams, and reads its numeric arguments by position through Number, where index 0 is the
 * command name. Listing commands print the records kept by UserRegistry, while acting commands
 * call platform functions such as PostMessage, ClickIcon and AnswerShellRecord. Bad input exits
 * with 2 through Usage, and a request the platform could not carry out exits with 1 through
 * Failure.
 */
#include "tools/platformctl/PlatformControl.h"

#include <functional>
#include <map>
#include <optional>

#include "platform/base/Text.h"
#include "platform/user/Shell.h"
#include "platform/user/TreeView.h"
#include "platform/user/UserRegistry.h"
#include "platform/user/Window.h"
#include "tools/platformctl/PlayerCommands.h"
#include "tools/platformctl/SessionCommands.h"

namespace platformctl {
namespace {

using platform::detail::ShellKind;
using platform::detail::ShellRecord;
using platform::detail::UserRegistry;

// Printed after every usage error and by --help, ahead of the player and session help sections.
constexpr char kUsage[] =
    "usage: platformctl <command> [arguments]\n"
    "commands on the windows and shell pieces of the platform root (PLATFORM_ROOT):\n"
    "  windows                          list every window\n"
    "  post <window> <message> [w] [l]  post a message to a window\n"
    "  close <window>                   post WM_CLOSE to a window\n"
    "  icons                            list the notification-area icons with their tips\n"
    "  click <icon> [left|right]        click an icon (its window gets the callback message)\n"
    "  menus                            list the menus that are shown, with their items\n"
    "  pick <menu> <command|none>       pick a menu item by its command, or close the menu\n"
    "  boxes                            list the message boxes that are shown\n"
    "  answer <box> <ok|cancel|yes|no>  press a box's button\n"
    "  opened                           list the addresses the shell was asked to open\n"
    "  press <dialog> <button id>       click a dialog's button (see: windows)\n"
    "  tree <process> <class> <id>      list the items of the tree view with the id under a\n"
    "                                   window of the class, the selected one marked\n"
    "  tree-click <process> <class> <id> <text>...\n"
    "                                   click the tree view's item at the path of texts\n"
    "  --help                           this text\n";

// Holds references only, so it must not outlive the vector and streams handed to Run; arguments[0]
// is the command name, so each command's own arguments start at index 1.
struct Context {
  const std::vector<std::string>& arguments;
  std::ostream& out;
  std::ostream& errors;
};

// Listings quote every text so that empty titles and texts with spaces stay visible; quotes inside
// the text are not escaped.
std::string Quoted(const std::u16string& text) { return '"' + platform::ToUtf8(text) + '"'; }

// A number argument (decimal or 0x-hexadecimal); nothing when it is missing or not a number.
std::optional<std::uint64_t> Number(const Context& context, std::size_t index) {
  // A missing position is not an error here; each caller decides whether that argument was
  // optional.
  if (index >= context.arguments.size()) {
    return std::nullopt;
  }
  const std::string& text = context.arguments[index];
  std::size_t used = 0;
  try {
    // Base 0 lets stoull choose the base from the prefix: "0x1A" and "26" both give 26, and a
    // leading 0 reads octal, so "010" gives 8; invalid_argument and out_of_range both land in the
    // catch below.
    const std::uint64_t value = std::stoull(text, &used, 0);
    // The parse must consume the whole text, so "12abc" is rejected even though stoull read 12
    // from it.
    return used == text.size() ? std::optional(value) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Exit code 2 marks a malformed command line, and the full usage text follows the problem.
int Usage(const Context& context, const std::string& problem) {
  context.errors << "platformctl: " << problem << "\n" << kUsage;
  return 2;
}

// Exit code 1 marks well-formed input that the platform could not act on; no usage is printed.
int Failure(const Context& context, const std::string& problem) {
  context.errors << "platformctl: " << problem << "\n";
  return 1;
}

std::vector<ShellRecord> RecordsOf(ShellKind kind) {
  std::vector<ShellRecord> records = UserRegistry::Instance().ShellRecords();
  // Works on a copy from the registry, keeping only records of the asked kind whose answer is
  // still 0, so menus and boxes that were already answered drop out of the listings.
  std::erase_if(records, [kind](const ShellRecord& record) {
    return record.kind != kind || record.answer != 0;
  });
  return records;
}

int ListWindows(const Context& context) {
  for (const platform::detail::WindowRecord& window : UserRegistry::Instance().Windows()) {
    context.out << window.handle << " process " << window.process.pid << " thread " << window.thread
                << " class " << Quoted(window.className) << " title " << Quoted(window.title)
                << " parent " << window.parent << " id " << window.controlId << "\n";
  }
  return 0;
}

// With fixedMessage 0 ("post") the message comes from argument 2 and wParam/lParam from 3 and 4;
// with a fixed message ("close") they shift down to 2 and 3. Example: "post 0x10 273 5" posts
// message 273 to window 16 with wParam 5 and lParam 0.
int Post(const Context& context, UINT fixedMessage) {
  const std::optional<std::uint64_t> window = Number(context, 1);
  const std::optional<std::uint64_t> message =
      fixedMessage != 0 ? std::optional<std::uint64_t>(fixedMessage) : Number(context, 2);
  const std::size_t words = fixedMessage != 0 ? 2 : 3;
  // Absent or non-numeric parameters quietly become 0 instead of causing a usage error.
  const std::uint64_t wParam = Number(context, words).value_or(0);
  const std::uint64_t lParam = Number(context, words + 1).value_or(0);
  if (!window || !message) {
    return Usage(context, "post needs a window and a message (numbers)");
  }
  // Any false return is reported as a missing window, the only cause the message gives.
  if (!platform::PostMessage(static_cast<HWND>(*window), static_cast<UINT>(*message), wParam,
                             static_cast<LPARAM>(lParam))) {
    return Failure(context, "no window " + std::to_string(*window));
  }
  return 0;
}

int ListIcons(const Context& context) {
  for (const ShellRecord& icon : RecordsOf(ShellKind::Icon)) {
    context.out << icon.handle << " window " << icon.owner << " id " << icon.id << " icon "
                << icon.icon << " tip " << Quoted(icon.text) << "\n";
  }
  return 0;
}

int Click(const Context& context) {
  const std::optional<std::uint64_t> icon = Number(context, 1);
  // Without a third argument the click is a left click; any word other than left or right is
  // rejected.
  const std::string button = context.arguments.size() > 2 ? context.arguments[2] : "left";
  if (!icon || (button != "left" && button != "right")) {
    return Usage(context, "click needs an icon number and left or right");
  }
  // The click is passed on as a button-down message number; per the usage text, the icon's window
  // receives it as its callback message.
  if (!platform::ClickIcon(static_cast<std::uint32_t>(*icon),
                           button == "left" ? WM_LBUTTONDOWN : WM_RBUTTONDOWN)) {
    return Failure(context, "no icon " + std::to_string(*icon) + " (see: platformctl icons)");
  }
  return 0;
}

// Shared by menus and boxes; only message boxes print caption and text, and each item prints as
// command:"text", for example 1:"OK".
void ListChoices(const Context& context, ShellKind kind) {
  for (const ShellRecord& record : RecordsOf(kind)) {
    context.out << record.handle << " window " << record.owner;
    if (kind == ShellKind::MessageBox) {
      context.out << " caption " << Quoted(record.caption) << " text " << Quoted(record.text)
                  << " buttons";
    } else {
      context.out << " items";
    }
    for (const platform::detail::ShellItem& item : record.items) {
      context.out << ' ' << item.command << ':' << Quoted(item.text);
    }
    context.out << "\n";
  }
}

int Pick(const Context& context) {
  const std::optional<std::uint64_t> menu = Number(context, 1);
  // "none" is checked before any number parsing, so it is the only non-numeric command word
  // accepted.
  const bool none = context.arguments.size() > 2 && context.arguments[2] == "none";
  const std::optional<std::uint64_t> command =
      none ? std::optional<std::uint64_t>(0) : Number(context, 2);
  if (!menu || !command) {
    return Usage(context, "pick needs a menu number and a command number or none");
  }
  // Closing without a choice is sent as command -1; the 0 held in command for "none" only
  // satisfies the check above.
  if (!platform::AnswerShellRecord(static_cast<std::uint32_t>(*menu),
                                   none ? -1 : static_cast<std::int32_t>(*command))) {
    // arguments[2] exists here because command can only be set when a third argument was given.
    return Failure(context, "menu " + std::to_string(*menu) + " is not shown or has no command " +
                                context.arguments[2] + " (see: platformctl menus)");
  }
  return 0;
}

int Answer(const Context& context) {
  // Button words map to the standard dialog result ids, which AnswerShellRecord receives as the
  // answer.
  static const std::map<std::string, int> kButtons{
      {"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
  const std::optional<std::uint64_t> box = Number(context, 1);
  const auto button =
      context.arguments.size() > 2 ? kButtons.find(context.arguments[2]) : kButtons.end();
  if (!box || button == kButtons.end()) {
    return Usage(context, "answer needs a box number and ok, cancel, yes or no");
  }
  if (!platform::AnswerShellRecord(static_cast<std::uint32_t>(*box), button->second)) {
    return Failure(context, "box " + std::to_string(*box) + " is not shown or has no " +
                                button->first + " button (see: platformctl boxes)");
  }
  return 0;
}

int ListOpened(const Context& context) {
  for (const ShellRecord& opened : RecordsOf(ShellKind::Open)) {
    context.out << opened.handle << " verb " << Quoted(opened.caption) << " address "
                << Quoted(opened.text) << "\n";
  }
  return 0;
}

int Press(const Context& context) {
  const std::optional<std::uint64_t> dialog = Number(context, 1);
  const std::optional<std::uint64_t> id = Number(context, 2);
  if (!dialog || !id) {
    return Usage(context, "press needs a dialog number and a button id");
  }
  // The enumeration callback is a captureless lambda that gets its state only through the LPARAM,
  // so the wanted id and the found button travel in this struct by pointer.
  struct Search {
    std::int32_t id;
    HWND button = 0;
  } search{static_cast<std::int32_t>(*id)};
  platform::EnumChildWindows(
      static_cast<HWND>(*dialog),
      [](HWND item, LPARAM into) {
        auto& wanted = *reinterpret_cast<Search*>(into);
        // Both the control id and the Button class must match, so a control of another class with
        // the same id is skipped.
        if (platform::GetDlgCtrlID(item) == wanted.id &&
            platform::GetClassName(item) == u"Button") {
          wanted.button = item;
          // Returning false stops the enumeration at the first match.
          return false;
        }
        return true;
      },
      reinterpret_cast<LPARAM>(&search));
  // Both a missing button and a failed post end in the same message; the press is posted as a
  // single left button-down.
  if (search.button == 0 || !platform::PostMessage(search.button, WM_LBUTTONDOWN, 0, 0)) {
    return Failure(context, "dialog " + context.arguments[1] + " has no button " +
                                context.arguments[2] + " (see: platformctl windows)");
  }
  return 0;
}

// How long the thread that owns a tree view may take to answer.
constexpr platform::Timeout kTreeAnswerTime{5000};

// The tree view that arguments 1 to 3 name (process, window class, control id); 0 for none.
std::optional<HWND> TreeViewOf(const Context& context) {
  // Argument 2, the class, is read only after argument 3 parsed, so it is sure to exist; it is
  // converted to UTF-16 unchecked.
  const std::optional<std::uint64_t> process = Number(context, 1);
  const std::optional<std::uint64_t> id = Number(context, 3);
  if (!process || !id) {
    return std::nullopt;
  }
  return platform::FindTreeView(static_cast<std::uint32_t>(*process),
                                platform::FromUtf8(context.arguments[2]),
                                static_cast<std::int32_t>(*id));
}

int ListTree(const Context& context) {
  const std::optional<HWND> tree = TreeViewOf(context);
  if (!tree) {
    return Usage(context, "tree needs a process number, a window class and a control id");
  }
  const std::optional<std::vector<platform::TreeItemLine>> lines =
      *tree == 0 ? std::nullopt : platform::ListTreeItems(*tree, kTreeAnswerTime);
  if (!lines) {
    return Failure(context, "no tree view answered (see: platformctl windows)");
  }
  for (const platform::TreeItemLine& line : *lines) {
    // Each depth level indents two spaces, so an item at depth 2 starts with four.
    context.out << std::string(static_cast<std::size_t>(line.depth) * 2, ' ') << Quoted(line.text)
                << (line.selected ? " selected" : "") << "\n";
  }
  return 0;
}

int ClickTree(const Context& context) {
  const std::optional<HWND> tree = TreeViewOf(context);
  // Five arguments are the command, process, class, id and at least one text of the path.
  if (!tree || context.arguments.size() < 5) {
    return Usage(context,
                 "tree-click needs a process number, a window class, a control id and "
                 "the texts of the item's path");
  }
  std::vector<std::u16string> path;
  // The texts from argument 4 on name the item from the top level down, one text per level.
  for (std::size_t index = 4; index < context.arguments.size(); ++index) {
    path.push_back(platform::FromUtf8(context.arguments[index]));
  }
  if (*tree == 0 || !platform::ClickTreeItem(*tree, path, kTreeAnswerTime)) {
    return Failure(context,
                   "no tree view answered or it has no item at that path (see: "
                   "platformctl tree)");
  }
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
  const Context context{arguments, out, errors};
  using Command = std::function<int(const Context&)>;
  // Built once on first call; lambdas adapt helpers to int(const Context&), and the menus and
  // boxes entries use the comma operator to return 0 after the void ListChoices.
  static const std::map<std::string, Command> kCommands{
      {"windows", ListWindows},
      {"post", [](const Context& c) { return Post(c, 0); }},
      {"close", [](const Context& c) { return Post(c, WM_CLOSE); }},
      {"icons", ListIcons},
      {"click", Click},
      {"menus", [](const Context& c) { return ListChoices(c, ShellKind::Menu), 0; }},
      {"pick", Pick},
      {"boxes", [](const Context& c) { return ListChoices(c, ShellKind::MessageBox), 0; }},
      {"answer", Answer},
      {"opened", ListOpened},
      {"press", Press},
      {"tree", ListTree},
      {"tree-click", ClickTree},
      {"player",
       [](const Context& c) {
         // The player subcommand gets the arguments without "player", so its own subcommand name
         // sits at index 0.
         return RunPlayerCommand(
             std::vector<std::string>(c.arguments.begin() + 1, c.arguments.end()), c.out, c.errors);
       }},
  };
  if (arguments.empty()) {
    return Usage(context, "no command given");
  }
  if (arguments[0] == "--help" || arguments[0] == "-h") {
    // Help prints all three sections: window and shell commands, player commands, then session
    // commands.
    out << kUsage << kPlayerUsage;
    PrintSessionCommandHelp(out);
    return 0;
  }
  const auto command = kCommands.find(arguments[0]);
  if (command == kCommands.end()) {
    // Session commands are only searched when the name is not in kCommands, so a name in both
    // would run the kCommands entry.
    for (const SessionCommand& sessionCommand : SessionCommands()) {
      if (arguments[0] == sessionCommand.name) {
        // The session command receives only the words after its name.
        return sessionCommand.run(Words(arguments.begin() + 1, arguments.end()), out, errors);
      }
    }
    return Usage(context, "unknown command \"" + arguments[0] + "\"");
  }
  return command->second(context);
}

}  // namespace platformctl
