// What the churn calls a leak: the census after the faults against the one before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/churn/ResourceCensus.h"

namespace {

// One baseline for every case. Each program's descriptor kinds add up to its total (26+4=30,
// 16+4=20, 8+4=12), as a real census would, because descriptor growth is reported only through the
// kinds.
ResourceCensus Baseline() {
  ResourceCensus l_Census;
  l_Census.m_nObjects = 40;
  l_Census.m_nHandles = 90;
  l_Census.m_nWaiters = 6;
  l_Census.m_WaitersByOwner = {{"Tamsvard.exe in session 0 on an event", 4},
                               {"Ruvello.exe in session 1 on an event", 2}};
  // Aggregate order is processes, descriptors, threads, then kinds.
  l_Census.m_Programs[{"Tamsvard.exe", 0}] = {1, 30, 9, {{"socket", 26}, {"pipe", 4}}};
  l_Census.m_Programs[{"Ruvello.exe", 1}] = {1, 20, 4, {{"socket", 16}, {"/dev/null", 4}}};
  l_Census.m_Programs[{"wmplayer.exe", 1}] = {1, 12, 3, {{"socket", 8}, {"/dev/null", 4}}};
  // Names are given only for com and classes, so NewEntries has nothing to name for other folders.
  l_Census.m_RootEntries = {{".", 9}, {"com", 4}, {"classes", 1}, {"user/queues/#", 2}};
  l_Census.m_RootEntryNames = {{"com", {"com/10", "com/11", "com/12", "com/13"}},
                               {"classes", {"classes/1"}}};
  // The key is program and session, not pid, so a restart under a new pid still lands on this key.
  l_Census.m_QueueEntriesByOwner = {
      {"Ruvello.exe in session 1",
       {"1000.x7Kq2A/00000011 (process 40)", "1000.x7Kq2A/00000011.socket (process 40)"}}};
  return l_Census;
}

// Each case applies m_pChange to a fresh baseline and lists the lines expected, in order: table
// faults, then objects, handles and waiters, then programs by name and session, then root folders
// by name.
struct Case {
  const char* m_pName;
  void (*m_pChange)(ResourceCensus&);
  std::vector<std::string> m_Expected;
};

TEST(CensusDifferences, TellsEachWayTheSystemDiffersFromItsBaseline) {
  const Case l_Cases[] = {
      {"the same", [](ResourceCensus&) {}, {}},
      {"fewer table objects and handles",
       [](ResourceCensus& p_Census) {
         // Drops report nothing, because NoteGrowth only speaks when the figure grew.
         p_Census.m_nObjects = 30;
         p_Census.m_nHandles = 80;
       },
       {}},
      {"more table objects, handles and waiters",
       [](ResourceCensus& p_Census) {
         p_Census.m_nObjects = 41;
         p_Census.m_nHandles = 93;
         p_Census.m_nWaiters = 7;
         // A key absent at the baseline counts from 0, giving the +1 in the waiters line.
         p_Census.m_WaitersByOwner["Peskarin.exe in session 1 on an event"] = 1;
       },
       {"table objects 41 (baseline 40)", "table handles 93 (baseline 90)",
        "table waiters 7 (baseline 6); more of Peskarin.exe in session 1 on an event +1"}},
      {"waiters of a program on other objects than at the baseline",
       [](ResourceCensus& p_Census) {
         p_Census.m_nWaiters = 7;
         // The Ruvello key changes its object list, so Grown sees a new key at 3, not 2 growing by
         // 1; the vanished old key is not reported.
         p_Census.m_WaitersByOwner = {{"Tamsvard.exe in session 0 on an event", 4},
                                      {"Ruvello.exe in session 1 on an event, a mutex", 3}};
       },
       {"table waiters 7 (baseline 6); more of Ruvello.exe in session 1 on an event, a mutex +3"}},
      {"a socket more",
       [](ResourceCensus& p_Census) {
         ProgramFigures& l_Server = p_Census.m_Programs[{"Ruvello.exe", 1}];
         // The total and the kind move together; the line's tail is built from the kinds alone.
         l_Server.m_nDescriptors = 21;
         l_Server.m_DescriptorKinds["socket"] = 17;
       },
       {"Ruvello.exe in session 1: 1 processes, 21 descriptors, 4 threads (baseline 1 processes, "
        "20 descriptors, 4 threads); more descriptors: socket +1"}},
      {"a pipe for a socket",
       [](ResourceCensus& p_Census) {
         ProgramFigures& l_Service = p_Census.m_Programs[{"Tamsvard.exe", 0}];
         // The total stays at 30 while a socket becomes a pipe. Only the pipe's growth is named,
         // and the change still yields a line.
         l_Service.m_DescriptorKinds["socket"] = 25;
         l_Service.m_DescriptorKinds["pipe"] = 5;
       },
       {"Tamsvard.exe in session 0: 1 processes, 30 descriptors, 9 threads (baseline 1 processes, "
        "30 descriptors, 9 threads); more descriptors: pipe +1"}},
      {"a thread more",
       [](ResourceCensus& p_Census) {
         // Thread growth alone yields the line, with no descriptor tail.
         p_Census.m_Programs[{"Tamsvard.exe", 0}].m_nThreads = 10;
       },
       {"Tamsvard.exe in session 0: 1 processes, 30 descriptors, 10 threads (baseline 1 processes, "
        "30 descriptors, 9 threads)"}},
      {"a thread and a descriptor fewer",
       [](ResourceCensus& p_Census) {
         ProgramFigures& l_Player = p_Census.m_Programs[{"wmplayer.exe", 1}];
         // Everything is fewer and the process count is equal, so no line.
         l_Player.m_nThreads = 2;
         l_Player.m_nDescriptors = 11;
         l_Player.m_DescriptorKinds["socket"] = 7;
       },
       {}},
      {"a program that did not come back",
       [](ResourceCensus& p_Census) {
         // FiguresOf gives zero figures for the missing key, and the differing process count
         // reports it.
         p_Census.m_Programs.erase({"wmplayer.exe", 1});
       },
       {"wmplayer.exe in session 1: 0 processes, 0 descriptors, 0 threads (baseline 1 processes, "
        "12 descriptors, 3 threads)"}},
      {"a process of a session that was logged off",
       [](ResourceCensus& p_Census) {
         // The key exists only now, so socket grows from 0 to 20.
         p_Census.m_Programs[{"Ruvello.exe", 2}] = {1, 20, 4, {{"socket", 20}}};
       },
       {"Ruvello.exe in session 2: 1 processes, 20 descriptors, 4 threads (baseline 0 processes, "
        "0 descriptors, 0 threads); more descriptors: socket +20"}},
      {"a file more and a folder more under the root",
       [](ResourceCensus& p_Census) {
         // Neither census names these folders, so no line has a "new" part. Map order puts
         // classes, then classes/#, then com.
         p_Census.m_RootEntries["com"] = 5;
         p_Census.m_RootEntries["classes"] = 2;
         p_Census.m_RootEntries["classes/#"] = 1;
       },
       {"root folder classes: 2 entries (baseline 1)",
        "root folder classes/#: 1 entries (baseline 0)",
        "root folder com: 5 entries (baseline 4)"}},
      {"a socket more, and a session's class object and its start marker",
       [](ResourceCensus& p_Census) {
         p_Census.m_RootEntries["com"] = 5;
         p_Census.m_RootEntryNames["com"].insert("com/14");
         p_Census.m_RootEntries["classes/#"] = 2;
         // classes/# is absent from the baseline's names, so every name here counts as new.
         p_Census.m_RootEntryNames["classes/#"] = {"classes/1/{B}.object",
                                                   "classes/1/{B}.starting"};
       },
       {"root folder classes/#: 2 entries (baseline 0); new: classes/1/{B}.object, "
        "classes/1/{B}.starting",
        "root folder com: 5 entries (baseline 4); new: com/14"}},
      {"the queue of a program that came back under another id",
       [](ResourceCensus& p_Census) {
         // Same owner, same number of entries, new paths. Queue entries are compared by count per
         // owner, and the root count is unchanged, so no line appears.
         p_Census.m_QueueEntriesByOwner["Ruvello.exe in session 1"] = {
             "1000.x7Kq2A/00000052 (process 81)", "1000.x7Kq2A/00000052.socket (process 81)"};
       },
       {}},
      {"a queue more, and a socket that no queue explains",
       [](ResourceCensus& p_Census) {
         // The root count growth is what triggers the line. Its tail lists each owner whose entry
         // count grew, in map order, with "no live queue" after the uppercase names.
         p_Census.m_RootEntries["user/queues/#"] = 5;
         p_Census.m_QueueEntriesByOwner["Peskarin.exe in session 1"] = {
             "1000.x7Kq2A/00000030 (process 55)", "1000.x7Kq2A/00000030.socket (process 55)"};
         p_Census.m_QueueEntriesByOwner["no live queue"] = {"1000.x7Kq2A/00000020.socket"};
       },
       {"root folder user/queues/#: 5 entries (baseline 2); more of Peskarin.exe in session 1: "
        "1000.x7Kq2A/00000030 (process 55), 1000.x7Kq2A/00000030.socket (process 55); "
        "no live queue: 1000.x7Kq2A/00000020.socket"}},
      {"fewer files under the root",
       [](ResourceCensus& p_Census) { p_Census.m_RootEntries["com"] = 3; },
       {}},
      {"a fault in the table",
       [](ResourceCensus& p_Census) { p_Census.m_TableFaults = {"slot 3 counts 2 handles"}; },
       {"slot 3 counts 2 handles"}},
  };
  for (const Case& l_Case : l_Cases) {
    // Baseline() is built afresh for both arguments, so one case's change never reaches the
    // baseline or the next case; the case name is printed on failure.
    ResourceCensus l_Now = Baseline();
    l_Case.m_pChange(l_Now);
    EXPECT_EQ(CensusDifferences(Baseline(), l_Now), l_Case.m_Expected) << l_Case.m_pName;
  }
}

}  // namespace
