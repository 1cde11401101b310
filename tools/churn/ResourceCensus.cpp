#include "tools/churn/ResourceCensus.h"

#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/base/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/CallLayer.h"
#include "platform/kernel/ObjectTable.h"
#include "platform/kernel/ProcessIdentity.h"
#include "platform/kernel/Root.h"
#include "platform/sessions/RootProcesses.h"
#include "platform/user/UserRegistry.h"

namespace {

// Names the processes that hold what the census counts.
class Owners {
 public:
  explicit Owners(const std::vector<platform::detail::RootProcess>& p_Processes)
      : m_Processes(p_Processes), m_Self(platform::detail::ThisProcess()) {}

  // The program's image name; "this process", or "process PID" for one not of the root.
  std::string ProgramOf(const platform::detail::ProcessIdentity& p_Process) const {
    if (p_Process == m_Self) {
      return "this process";
    }
    const platform::detail::RootProcess* l_pProcess = Find(p_Process);
    return l_pProcess != nullptr ? platform::ToUtf8(l_pProcess->imageName)
                                 : "process " + std::to_string(p_Process.pid);
  }

  // As ProgramOf, with the session of a program: "Peskarin.exe in session 1". Processes come
  // back under new ids after a fault, so this, not the id, is what compares with a baseline.
  std::string OwnerOf(const platform::detail::ProcessIdentity& p_Process) const {
    const platform::detail::RootProcess* l_pProcess =
        p_Process == m_Self ? nullptr : Find(p_Process);
    return l_pProcess != nullptr
               ? ProgramOf(p_Process) + " in session " + std::to_string(l_pProcess->sessionId)
               : ProgramOf(p_Process);
  }

 private:
  const platform::detail::RootProcess* Find(
      const platform::detail::ProcessIdentity& p_Process) const {
    for (const platform::detail::RootProcess& l_Process : m_Processes) {
      if (l_Process.identity == p_Process) {
        return &l_Process;
      }
    }
    return nullptr;
  }

  const std::vector<platform::detail::RootProcess>& m_Processes;
  const platform::detail::ProcessIdentity m_Self;
};

// What a descriptor is, from its /proc link: sockets and pipes by their kind alone.
std::string KindOf(const std::filesystem::path& p_Link) {
  std::error_code l_Error;
  const std::string l_Target = std::filesystem::read_symlink(p_Link, l_Error).string();
  for (const char* l_pKind : {"socket:", "pipe:"}) {
    if (l_Target.starts_with(l_pKind)) {
      return std::string(l_pKind, std::char_traits<char>::length(l_pKind) - 1);
    }
  }
  return l_Target;
}

void CountDescriptors(const std::filesystem::path& p_Folder, ProgramFigures& p_Figures) {
  std::error_code l_Error;
  for (std::filesystem::directory_iterator l_Entry(p_Folder, l_Error), l_End;
       !l_Error && l_Entry != l_End; l_Entry.increment(l_Error)) {
    ++p_Figures.m_nDescriptors;
    ++p_Figures.m_DescriptorKinds[KindOf(l_Entry->path())];
  }
}

int EntriesOf(const std::filesystem::path& p_Folder) {
  std::error_code l_Error;
  int l_nCount = 0;
  for (std::filesystem::directory_iterator l_Entry(p_Folder, l_Error), l_End;
       !l_Error && l_Entry != l_End; l_Entry.increment(l_Error)) {
    ++l_nCount;
  }
  return l_nCount;
}

// A folder's path under the root with each name that holds a digit (a session's id, a device's
// instance) as "#": the folders of one kind together.
std::string FolderKind(const std::filesystem::path& p_Relative) {
  std::string l_Kind;
  for (const std::filesystem::path& l_Part : p_Relative) {
    const std::string l_Name = l_Part.string();
    l_Kind.append(l_Kind.empty() ? "" : "/")
        .append(l_Name.find_first_of("0123456789") == std::string::npos ? l_Name : "#");
  }
  return l_Kind;
}

// The folders under the root by kind, with how many entries they hold together and their names,
// once the records that processes which died left have been taken away, as the layer does as it
// finds them; a file that goes while it is counted is not.
void CountRootEntries(const std::filesystem::path& p_Root, ResourceCensus& p_Census) {
  platform::detail::UserRegistry::Instance().ReclaimDeadRecords();
  platform::RemoveSocketsOfEndedExporters();
  platform::RemoveClassFoldersOfEndedSessions();
  p_Census.m_RootEntries = {{".", 0}};
  std::error_code l_Error;
  for (std::filesystem::recursive_directory_iterator l_Entry(p_Root, l_Error), l_End;
       !l_Error && l_Entry != l_End; l_Entry.increment(l_Error)) {
    const std::filesystem::path l_Relative = l_Entry->path().lexically_relative(p_Root);
    const std::string l_Kind = FolderKind(l_Relative.parent_path());
    ++p_Census.m_RootEntries[l_Kind];
    p_Census.m_RootEntryNames[l_Kind].insert(l_Relative.string());
  }
}

// The entries of a folder kind that the baseline did not have, at most a few of them, as
// "classes/1/a.starting, classes/1/b.object"; empty when there are none.
std::string NewEntries(const ResourceCensus& p_Baseline, const ResourceCensus& p_Now,
                       const std::string& p_Folder) {
  constexpr int kMostNamed = 8;
  const auto l_Was = p_Baseline.m_RootEntryNames.find(p_Folder);
  const auto l_Is = p_Now.m_RootEntryNames.find(p_Folder);
  if (l_Is == p_Now.m_RootEntryNames.end()) {
    return {};
  }
  std::string l_New;
  int l_nNew = 0;
  for (const std::string& l_Name : l_Is->second) {
    if (l_Was != p_Baseline.m_RootEntryNames.end() && l_Was->second.contains(l_Name)) {
      continue;
    }
    if (++l_nNew <= kMostNamed) {
      l_New.append(l_New.empty() ? "" : ", ").append(l_Name);
    }
  }
  if (l_nNew > kMostNamed) {
    l_New.append(" and ").append(std::to_string(l_nNew - kMostNamed)).append(" more");
  }
  return l_New;
}

void Describe(std::ostream& p_Out, const ProgramFigures& p_Figures) {
  p_Out << p_Figures.m_nProcesses << " processes, " << p_Figures.m_nDescriptors << " descriptors, "
        << p_Figures.m_nThreads << " threads";
}

// The keys (kinds of descriptor, owners of waiters) of which there are more than at the
// baseline, as "socket +2, pipe +1"; empty when there are none.
std::string Grown(const std::map<std::string, int>& p_Was, const std::map<std::string, int>& p_Is) {
  std::string l_Grown;
  for (const auto& [l_Kind, l_nCount] : p_Is) {
    const auto l_At = p_Was.find(l_Kind);
    const int l_nGrowth = l_nCount - (l_At != p_Was.end() ? l_At->second : 0);
    if (l_nGrowth > 0) {
      l_Grown.append(l_Grown.empty() ? "" : ", ").append(l_Kind).append(" +");
      l_Grown += std::to_string(l_nGrowth);
    }
  }
  return l_Grown;
}

// One line when the figure grew past its baseline, with whose the growth is when that is known.
void NoteGrowth(std::vector<std::string>& p_Found, const char* p_pWhat, std::uint32_t p_nBaseline,
                std::uint32_t p_nNow, const std::string& p_Whose = {}) {
  if (p_nNow > p_nBaseline) {
    std::ostringstream l_Line;
    l_Line << p_pWhat << " " << p_nNow << " (baseline " << p_nBaseline << ")";
    if (!p_Whose.empty()) {
      l_Line << "; more of " << p_Whose;
    }
    p_Found.push_back(l_Line.str());
  }
}

// The named objects of the table with their holders' program names.
std::vector<NamedObject> NamedObjects(
    const std::vector<platform::detail::NamedObjectCensus>& p_Table, const Owners& p_Owners) {
  std::vector<NamedObject> l_Named;
  for (const platform::detail::NamedObjectCensus& l_Object : p_Table) {
    NamedObject& l_Entry = l_Named.emplace_back();
    if (l_Object.nameSpace == platform::detail::kGlobalNamespace) {
      l_Entry.m_Name = "Global\\";
    } else {
      l_Entry.m_nSession = l_Object.nameSpace;
    }
    l_Entry.m_Name += l_Object.name;
    for (const platform::detail::ProcessIdentity& l_Holder : l_Object.holders) {
      l_Entry.m_Holders.push_back(p_Owners.ProgramOf(l_Holder));
    }
  }
  return l_Named;
}

// The entries of the accounts' queue folders by their queue's owner: a record and its socket
// are named by the record's id, the thread whose queue it is.
std::map<std::string, std::vector<std::string>> QueueEntries(const std::filesystem::path& p_Root,
                                                             const Owners& p_Owners) {
  std::map<std::string, std::vector<std::string>> l_Entries;
  std::error_code l_Error;
  for (std::filesystem::directory_iterator l_Folder(p_Root / "user" / "queues", l_Error), l_End;
       !l_Error && l_Folder != l_End; l_Folder.increment(l_Error)) {
    std::error_code l_FolderError;
    for (std::filesystem::directory_iterator l_Entry(l_Folder->path(), l_FolderError);
         !l_FolderError && l_Entry != l_End; l_Entry.increment(l_FolderError)) {
      const std::string l_Name =
          l_Folder->path().filename().string() + "/" + l_Entry->path().filename().string();
      const std::string l_Id = l_Entry->path().filename().string().substr(0, 8);
      std::optional<platform::detail::QueueRecord> l_Record;
      if (l_Id.size() == 8 && l_Id.find_first_not_of("0123456789abcdef") == std::string::npos) {
        for (const platform::detail::FoundQueue& l_Queue :
             platform::detail::UserRegistry::Instance().FindQueues(
                 static_cast<std::uint32_t>(std::stoul(l_Id, nullptr, 16)))) {
          if (l_Queue.socket.parent_path() == l_Folder->path()) {
            l_Record = l_Queue.record;
          }
        }
      }
      if (!l_Record) {
        l_Entries["no live queue"].push_back(l_Name);
        continue;
      }
      l_Entries[p_Owners.OwnerOf(l_Record->process)].push_back(
          l_Name + " (process " + std::to_string(l_Record->process.pid) + ")");
    }
  }
  return l_Entries;
}

// The queue entries of the owners that have more of them than at the baseline, as
// "Peskarin.exe in session 1: 0000abcd (process 12), 0000abcd.socket (process 12)" each.
std::string GrownQueueEntries(const std::map<std::string, std::vector<std::string>>& p_Was,
                              const std::map<std::string, std::vector<std::string>>& p_Is) {
  std::string l_Grown;
  for (const auto& [l_Owner, l_Entries] : p_Is) {
    const auto l_At = p_Was.find(l_Owner);
    if (l_Entries.size() > (l_At != p_Was.end() ? l_At->second.size() : 0)) {
      l_Grown.append(l_Grown.empty() ? "" : "; ").append(l_Owner).append(":");
      for (const std::string& l_Entry : l_Entries) {
        l_Grown.append(&l_Entry == &l_Entries.front() ? " " : ", ").append(l_Entry);
      }
    }
  }
  return l_Grown;
}

}  // namespace

ResourceCensus TakeResourceCensus() {
  ResourceCensus l_Census;
  const std::vector<platform::detail::RootProcess> l_Processes =
      platform::detail::ListRootProcesses();
  const Owners l_Owners(l_Processes);
  // Every account's table and the public one.
  for (const std::uint32_t l_nDomain : platform::detail::ObjectTable::Domains()) {
    platform::detail::ObjectTable* l_pTable = platform::detail::ObjectTable::ForDomain(l_nDomain);
    if (l_pTable == nullptr) {
      l_Census.m_TableFaults.push_back("the object table of " + std::to_string(l_nDomain) +
                                       " does not open");
      continue;
    }
    platform::detail::ObjectTable::Lock l_Lock(*l_pTable);
    l_pTable->ReclaimDeadProcesses(l_Lock);
    platform::detail::TableCensus l_Table = l_pTable->Census(l_Lock);
    l_Census.m_nObjects += l_Table.objects;
    l_Census.m_nHandles += l_Table.references;
    l_Census.m_nWaiters += l_Table.waiters;
    for (const platform::detail::WaiterCensus& l_Waiter : l_Table.waiting) {
      std::string l_Key = l_Owners.OwnerOf(l_Waiter.process) + " on";
      for (const std::string& l_Object : l_Waiter.objects) {
        l_Key.append(&l_Object == &l_Waiter.objects.front() ? " " : ", ").append(l_Object);
      }
      ++l_Census.m_WaitersByOwner[l_Key];
    }
    for (std::string& l_Fault : l_Table.faults) {
      l_Census.m_TableFaults.push_back(std::move(l_Fault));
    }
    for (NamedObject& l_Named : NamedObjects(l_Table.named, l_Owners)) {
      l_Census.m_NamedObjects.push_back(std::move(l_Named));
    }
    if (l_Table.recordsOfDeadProcesses != 0) {
      l_Census.m_TableFaults.push_back(std::to_string(l_Table.recordsOfDeadProcesses) +
                                       " records of dead processes after the reclaim");
    }
  }
  const platform::detail::ProcessIdentity l_Self = platform::detail::ThisProcess();
  for (const platform::detail::RootProcess& l_Process : l_Processes) {
    if (l_Process.identity == l_Self) {
      continue;
    }
    const std::filesystem::path l_Folder =
        std::filesystem::path("/proc") / std::to_string(l_Process.identity.pid);
    ProgramFigures& l_Figures =
        l_Census.m_Programs[{platform::ToUtf8(l_Process.imageName), l_Process.sessionId}];
    ++l_Figures.m_nProcesses;
    CountDescriptors(l_Folder / "fd", l_Figures);
    l_Figures.m_nThreads += EntriesOf(l_Folder / "task");
  }
  CountRootEntries(platform::PlatformRoot(), l_Census);
  l_Census.m_QueueEntriesByOwner = QueueEntries(platform::PlatformRoot(), l_Owners);
  return l_Census;
}

std::vector<std::string> CensusDifferences(const ResourceCensus& p_Baseline,
                                           const ResourceCensus& p_Now) {
  std::vector<std::string> l_Found = p_Now.m_TableFaults;
  NoteGrowth(l_Found, "table objects", p_Baseline.m_nObjects, p_Now.m_nObjects);
  NoteGrowth(l_Found, "table handles", p_Baseline.m_nHandles, p_Now.m_nHandles);
  NoteGrowth(l_Found, "table waiters", p_Baseline.m_nWaiters, p_Now.m_nWaiters,
             Grown(p_Baseline.m_WaitersByOwner, p_Now.m_WaitersByOwner));
  std::set<std::pair<std::string, std::uint32_t>> l_Keys;
  for (const auto& l_Entry : p_Baseline.m_Programs) {
    l_Keys.insert(l_Entry.first);
  }
  for (const auto& l_Entry : p_Now.m_Programs) {
    l_Keys.insert(l_Entry.first);
  }
  const auto FiguresOf = [](const ResourceCensus& p_Census, const auto& p_Key) {
    const auto l_At = p_Census.m_Programs.find(p_Key);
    return l_At != p_Census.m_Programs.end() ? l_At->second : ProgramFigures{};
  };
  for (const auto& l_Key : l_Keys) {
    const ProgramFigures l_Was = FiguresOf(p_Baseline, l_Key);
    const ProgramFigures l_Is = FiguresOf(p_Now, l_Key);
    const std::string l_Grown = Grown(l_Was.m_DescriptorKinds, l_Is.m_DescriptorKinds);
    // Every descriptor is counted by its kind, so more descriptors are more of some kind.
    if (l_Is.m_nProcesses != l_Was.m_nProcesses || !l_Grown.empty() ||
        l_Is.m_nThreads > l_Was.m_nThreads) {
      std::ostringstream l_Line;
      l_Line << l_Key.first << " in session " << l_Key.second << ": ";
      Describe(l_Line, l_Is);
      l_Line << " (baseline ";
      Describe(l_Line, l_Was);
      l_Line << ")";
      if (!l_Grown.empty()) {
        l_Line << "; more descriptors: " << l_Grown;
      }
      l_Found.push_back(l_Line.str());
    }
  }
  for (const auto& [l_Folder, l_nEntries] : p_Now.m_RootEntries) {
    const auto l_At = p_Baseline.m_RootEntries.find(l_Folder);
    const int l_nWas = l_At != p_Baseline.m_RootEntries.end() ? l_At->second : 0;
    if (l_nEntries > l_nWas) {
      std::ostringstream l_Line;
      l_Line << "root folder " << l_Folder << ": " << l_nEntries << " entries (baseline " << l_nWas
             << ")";
      const std::string l_Whose =
          l_Folder == "user/queues/#"
              ? GrownQueueEntries(p_Baseline.m_QueueEntriesByOwner, p_Now.m_QueueEntriesByOwner)
              : std::string();
      if (!l_Whose.empty()) {
        l_Line << "; more of " << l_Whose;
      } else if (const std::string l_New = NewEntries(p_Baseline, p_Now, l_Folder);
                 !l_New.empty()) {
        l_Line << "; new: " << l_New;
      }
      l_Found.push_back(l_Line.str());
    }
  }
  return l_Found;
}
