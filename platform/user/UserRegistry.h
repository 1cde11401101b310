#pragma once

// The machine-wide records of the windows layer, one file each under the platform root: windows,
// thread queues, window hooks and the shell's pieces, each with the session of its process. A
// record is replaced whole (written aside and renamed), so a reader never sees half of one and a
// process killed while writing leaves only a stray temporary file; only a shell record that cannot
// be written aside, the root's disk being full, is written over in place. A record whose process
// has died is reclaimed by whoever reads it. Internal to the layer.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/KernelHandle.h"
#include "platform/kernel/ProcessIdentity.h"
#include "platform/user/Messages.h"

namespace platform::detail {

struct WindowRecord {
  HWND handle = 0;
  ProcessIdentity process;
  std::uint32_t session = 0;
  std::uint32_t thread = 0;
  HWND parent = 0;
  std::int32_t controlId = 0;
  std::uint32_t style = 0;
  std::u16string className;
  std::u16string title;
};

// A thread's message queue: the socket that takes its posted messages, and its message input.
struct QueueRecord {
  std::uint32_t thread = 0;
  ProcessIdentity process;
  std::uint32_t session = 0;
  ObjectRef input;
};

// A queue's record as found in its account's folder: the user whose folder and record it is, and
// where its socket lies.
struct FoundQueue {
  QueueRecord record;
  uid_t owner = 0;
  std::filesystem::path socket;
};

struct HookRecord {
  HHOOK handle = 0;
  ProcessIdentity setter;
  ProcessIdentity process;  // of the hooked thread
  std::uint32_t thread = 0;
  std::int32_t type = 0;
  std::string library;    // the path the hooked process loads
  std::string procedure;  // the exported name it calls
};

// A piece of the shell that a control tool lists and acts on: a notification-area icon, a popup
// menu or message box that waits for its answer, an address the shell was asked to open, or a
// request to a control of another process (its operation in `id`).
enum class ShellKind : std::uint32_t { Icon = 1, Menu, MessageBox, Open, ControlRequest };
struct ShellItem {
  std::uint32_t command = 0;  // a menu item's command; a message box's answer
  std::u16string text;
};
struct ShellRecord {
  std::uint32_t handle = 0;
  ShellKind kind = ShellKind::Icon;
  ProcessIdentity process;
  std::uint32_t session = 0;
  HWND owner = 0;
  std::uint32_t id = 0;               // an icon's id
  std::uint32_t callbackMessage = 0;  // an icon's callback message
  std::uint32_t icon = 0;             // an icon's resource id
  std::u16string caption;             // a box's caption; the verb of an open
  std::u16string text;                // an icon's tip, a box's text, the address opened
  std::vector<ShellItem> items;       // a menu's items, a box's buttons
  std::int32_t answer = 0;            // the command picked or the button pressed; 0 while open
  std::uint32_t thread = 0;           // the thread that waits for a menu's or box's answer
};

// The longest record: a file longer than this (a window of a title that long, say) is no record
// of ours, written by nobody and read by nobody.
inline constexpr std::size_t kMaxRecordBytes = 256 * 1024;

// The records under PlatformRoot(). Any thread of any process.
class UserRegistry {
 public:
  static UserRegistry& Instance();

  // A new id for a window, hook or shell piece, which nothing of this root has; 0 when this
  // process has 1023 of them recorded. An id is this process's id and a count of its own, so no
  // account shares a counter with another (that it could hold up or write over); the count goes
  // round, passing over the ids whose records stand. When some of those records are not this
  // process's own (another account took the names first), the id is drawn at random instead.
  std::uint32_t AllocateHandle();

  bool WriteWindow(const WindowRecord& record);
  // The window while its process runs.
  std::optional<WindowRecord> ReadWindow(HWND window);
  void RemoveWindow(HWND window);
  // Whether the window's record is there, without reading it (a dead process's record may be).
  bool WindowRecorded(HWND window) const;
  // Every live window, newest first.
  std::vector<WindowRecord> Windows();

  // Queues are named by thread id in a folder of their account's own, "<uid>.<random>" under
  // queues/, which its first process makes 0755 (every account may post to root's threads and
  // root to every account's, so posters of other users must see in): a name in the folder open to
  // all could be taken by another account before the thread that needs it, a random one cannot.
  // False when this account's folder cannot be had.
  bool WriteQueue(const QueueRecord& record);
  // The queues recorded for the thread, in every account's folder, whose thread runs in the
  // process they name: this account's first. Another account can record any thread id in its own
  // folder, so a poster believes a record only when its process proves to listen on its socket.
  std::vector<FoundQueue> FindQueues(std::uint32_t thread);
  // The first of them.
  std::optional<QueueRecord> ReadQueue(std::uint32_t thread);
  // Removes this process's record and socket of the thread.
  void RemoveQueue(std::uint32_t thread);
  // Where this process's thread listens; none when this account's folder cannot be had.
  std::optional<std::filesystem::path> QueueSocket(std::uint32_t thread);
  // Removes the queue records and sockets that dead processes and ended threads left, where this
  // process may.
  void ReclaimDeadQueues();
  // Removes every record, of any kind, that a dead process left.
  void ReclaimDeadRecords();

  bool WriteHook(const HookRecord& record);
  std::optional<HookRecord> ReadHook(HHOOK hook);
  void RemoveHook(HHOOK hook);
  // The hooks on this thread of this process whose setter still runs, newest first: those that
  // this process's user or root recorded.
  std::vector<HookRecord> HooksOn(const ProcessIdentity& process, std::uint32_t thread);

  // Writes the record whole; while the root's disk is full, over its own file, or for a menu or box
  // of this process in the room it keeps.
  bool WriteShell(const ShellRecord& record);
  std::optional<ShellRecord> ReadShell(std::uint32_t handle);
  // Removes the record; a record of this process whose room it took becomes its room again.
  void RemoveShell(std::uint32_t handle);
  // Every live shell record, newest first.
  std::vector<ShellRecord> ShellRecords();
  // Keeps room under the root for one shell record of this process from now on, so that a menu or
  // box it shows later is shown while the root's disk is full (a tray must offer its Restart then).
  // The room is a file of its own, removed once it is found after this process has ended.
  void ReserveShellRoom();

 private:
  explicit UserRegistry(std::filesystem::path folder);

  // Whether a window, hook or shell record of the id is there.
  bool HandleRecorded(std::uint32_t id) const;
  // Whether every record of the id there is this process's, written by its user.
  bool HandleOfThisProcess(std::uint32_t id) const;
  // This account's queue folder, found or made at first use; empty when it cannot be had.
  std::filesystem::path OwnQueues();
  std::filesystem::path ShellRoom() const;
  bool MoveIntoShellRoom(const std::filesystem::path& file, const std::string& bytes);
  bool GiveBackShellRoom(const std::filesystem::path& file);
  void ReclaimDeadShellRooms();

  std::filesystem::path folder_;
  std::mutex queuesLock_;
  std::filesystem::path ownQueues_;  // guarded by queuesLock_
  std::atomic<bool> roomWanted_{false};
  std::mutex roomLock_;  // one record at a time moves into or out of the room
};

}  // namespace platform::detail
