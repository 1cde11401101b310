/*
 * Keeps the output list and the simulator's list, each behind its own lock. Append adds at the
 * back and, once a list holds its limit, first drops the oldest item. TakeFirst removes from the
 * front, so each list is first in, first out.
 */
#include "service/device/PageLists.h"

#include <limits>
#include <utility>

NoDestructor<DeviceOutputList> g_DeviceOutputList;
NoDestructor<platform::CriticalSection> g_DeviceOutputListLock;
NoDestructor<DeviceDataList> g_SimulatorOutputList;
NoDestructor<platform::CriticalSection> g_SimulatorOutputListLock;

namespace {

template <class List>
void Append(List& p_List, platform::CriticalSection& p_Lock, typename List::value_type p_Item,
            std::size_t p_nLimit) {
  // Declared outside the locked block, so a dropped item is destroyed only when the function
  // returns, after the lock is released.
  std::optional<typename List::value_type> l_Dropped;
  {
    platform::CriticalSectionLock l_Lock(p_Lock);
    // With the limit at 64 and 64 pages held, the front page goes before the new one is added, so
    // the size stays at 64.
    if (p_List.size() >= p_nLimit) {
      l_Dropped = std::move(p_List.front());
      p_List.pop_front();
    }
    p_List.push_back(std::move(p_Item));
  }
}

template <class List>
std::optional<typename List::value_type> TakeFirst(List& p_List,
                                                   platform::CriticalSection& p_Lock) {
  platform::CriticalSectionLock l_Lock(p_Lock);
  if (p_List.empty()) {
    return std::nullopt;
  }
  // The front is moved out before pop_front destroys the element.
  std::optional<typename List::value_type> l_Item(std::move(p_List.front()));
  p_List.pop_front();
  return l_Item;
}

}  // namespace

void AppendDeviceOutput(CDeviceData p_Page, bool p_bCurrentlyPlayingDisplayed) {
  // With the size_t maximum as the limit, the output list never reaches it, so no output is
  // dropped.
  Append(*g_DeviceOutputList, *g_DeviceOutputListLock,
         {DeviceOutput::Kind::Page, std::move(p_Page), p_bCurrentlyPlayingDisplayed},
         std::numeric_limits<std::size_t>::max());
}

void AppendConsoleSwitch() {
  Append(*g_DeviceOutputList, *g_DeviceOutputListLock,
         {DeviceOutput::Kind::ConsoleSwitch, CDeviceData(), false},
         std::numeric_limits<std::size_t>::max());
}

std::optional<DeviceOutput> TakeFirstDeviceOutput() {
  return TakeFirst(*g_DeviceOutputList, *g_DeviceOutputListLock);
}

void AppendSimulatorOutput(CDeviceData p_Page) {
  Append(*g_SimulatorOutputList, *g_SimulatorOutputListLock, std::move(p_Page),
         kSimulatorOutputListLimit);
}

std::optional<CDeviceData> TakeFirstSimulatorOutput() {
  return TakeFirst(*g_SimulatorOutputList, *g_SimulatorOutputListLock);
}
