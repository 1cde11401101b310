/*
 * Checks the page renderer packet by packet. Each test renders CDeviceData pages through
 * PageRendering, which queues them in a ring of its own, and compares the drained packets with a
 * list that Expected builds using the same sequence numbering. It then checks the display words
 * the renderer leaves behind and the screen the virtual remote's model decodes. The fixture clears
 * the display words to an awake English menu display, and a test sets any word it needs before
 * rendering. Two tests run a second thread alongside rendering, one to check the auto-home mark
 * and one to check the language words.
 */
#include "service/device/PageRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/MenuTexts.h"
#include "common/tests/support/LogRecorder.h"
#include "platform/player/PlayerInterfaces.h"
#include "service/device/DisplayState.h"
#include "service/device/tests/PageRendering.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Expected packets, numbered from the display's first sequence byte as the protocol numbers them.
class Expected {
 public:
  // Builds the next sequence byte, then the given bytes, then a closing 0. With a fresh Expected,
  // Packet({19, 1}) gives {0x20, 19, 1, 0}.
  Expected& Packet(std::initializer_list<std::uint8_t> p_Arguments) {
    Bytes l_Packet{Next()};
    l_Packet.insert(l_Packet.end(), p_Arguments);
    l_Packet.push_back(0);
    m_Packets.push_back(l_Packet);
    return *this;
  }
  // A text short enough for one packet.
  Expected& Text(std::string_view p_Text, std::optional<std::uint8_t> p_Command = std::nullopt) {
    // Numbered like Packet. The command byte, when given, sits between the sequence byte and the
    // text, and the text ends with 13 then 0. Text("Music") makes 1 + 5 + 2 = 8 bytes, the most
    // the check below allows.
    Bytes l_Packet{Next()};
    if (p_Command) {
      l_Packet.push_back(*p_Command);
    }
    l_Packet.insert(l_Packet.end(), p_Text.begin(), p_Text.end());
    l_Packet.push_back(13);
    l_Packet.push_back(0);
    EXPECT_LE(l_Packet.size(), 8u) << "a test text must fit one packet";
    m_Packets.push_back(l_Packet);
    return *this;
  }
  const std::vector<Bytes>& Packets() const { return m_Packets; }

 private:
  // Post-increment, so the first packet gets 0x20 and each later one the next value. A fresh
  // Expected restarts at 0x20, as the protocol does after each TakeBytes.
  std::uint8_t Next() { return m_bySequence++; }

  std::uint8_t m_bySequence = 0x20;
  std::vector<Bytes> m_Packets;
};

class PageRendererTest : public ::testing::Test, protected PageRendering {
 protected:
  // Renders the pages in order and records each Render result in m_Passed. It then drains every
  // packet they queued in one go, so one expected list spans all the pages.
  std::vector<Bytes> RenderAll(std::initializer_list<CDeviceData> p_Pages) {
    for (const CDeviceData& l_Page : p_Pages) {
      m_Passed.push_back(Render(l_Page));
    }
    return TakeBytes();
  }

  // Grows across RenderAll calls, so a check after a second call sees the results of every render
  // so far.
  std::vector<bool> m_Passed;
  // Held for the whole test so that log lines written during rendering can be searched afterwards.
  const LogRecorder m_Log;
};

TEST_F(PageRendererTest, FullRedrawOfAMenuPage) {
  const CDeviceData l_Page =
      MenuPage(ScreenType::Home, UpdateMode::FullRedraw, {"Pl", "Al", "Ar"}, 1, 1, 20);
  // The scroll byte follows the formula written here: position 1 of 20 gives 1*80/19+15 = 4+15 =
  // 19, which the model reads back as scroll 19. The 95 and 15 in ScrollingByOneLine come from
  // positions 19 and 0 the same way.
  EXPECT_EQ(RenderAll({l_Page}), Expected()
                                     .Packet({1})
                                     .Packet({5, 2})
                                     .Packet({22, 1 * 80 / 19 + 15})
                                     .Text("Music")
                                     .Text("Pl")
                                     .Text("Al")
                                     .Text("Ar")
                                     .Packet({0})
                                     .Packets());
  // The selected row becomes the LCD cursor row, shown with > in the decoded screen.
  EXPECT_EQ(g_nLcdCursorRow, 1);
  EXPECT_EQ(m_Passed, std::vector<bool>{true});
  EXPECT_EQ(Screen(), "lcd \"Music\" | \"Pl\" | >\"Al\" | \"Ar\" | scroll 19 | on | screens 1");
}

TEST_F(PageRendererTest, EnteringAndStayingOnThePlayerScreen) {
  const CDeviceData l_Playing = PlayerPage(wmppsPlaying, UpdateMode::PlayStateOnly, 3725, 61);
  // Duration 3725 s is 1:02:05 and elapsed 61 s is 0:01:01. The time packets carry each field plus
  // one, giving {20, 2, 3, 6} and {21, 1, 2, 2}.
  EXPECT_EQ(RenderAll({l_Playing, l_Playing}), Expected()
                                                   .Packet({1})
                                                   .Packet({19, 1})
                                                   .Packet({23, 1})
                                                   .Text("Song")
                                                   .Packet({12})
                                                   .Packet({13})
                                                   .Text("Artst")
                                                   .Text("Album")
                                                   .Packet({20, 2, 3, 6})
                                                   .Packet({21, 1, 2, 2})
                                                   .Packet({17})
                                                   .Packet({0})
                                                   // The second page: only the icon and the times.
                                                   .Packet({19, 1})
                                                   .Packet({20, 2, 3, 6})
                                                   .Packet({21, 1, 2, 2})
                                                   .Packet({17})
                                                   .Packet({0})
                                                   .Packets());
  EXPECT_TRUE(g_bPlayerScreenShown);
  EXPECT_EQ(g_nDevicePlayState, wmppsPlaying);
  EXPECT_EQ(Screen(),
            "lcd \"Song\" | - | >\"Artst\" | \"Album\" | icon 1 | mode 1 | duration 1:02:05 | "
            "position 0:01:01 | times | on | screens 2");
}

TEST_F(PageRendererTest, PausedOnThePlayerScreenSendsNoTimes) {
  g_bPlayerScreenShown = true;
  g_nDevicePlayState = wmppsPlaying;
  // Already on the player screen and moving from playing to paused, only the icon {19, 2} and the
  // closing {0} go out. The old state moves to the previous-state word.
  EXPECT_EQ(RenderAll({PlayerPage(wmppsPaused, UpdateMode::PlayStateOnly, 100, 10)}),
            Expected().Packet({19, 2}).Packet({0}).Packets());
  EXPECT_EQ(g_nPreviousDevicePlayState, wmppsPlaying);
}

TEST_F(PageRendererTest, PausedEnteringThePlayerScreenSendsTheTimes) {
  // The same paused page from a fresh state enters the player screen and sends the full screen,
  // times included. Here 100 s is 0:01:40 and 10 s is 0:00:10, sent plus one as {20, 1, 2, 41} and
  // {21, 1, 1, 11}.
  EXPECT_EQ(RenderAll({PlayerPage(wmppsPaused, UpdateMode::PlayStateOnly, 100, 10)}),
            Expected()
                .Packet({1})
                .Packet({19, 2})
                .Packet({23, 2})
                .Text("Song")
                .Packet({12})
                .Packet({13})
                .Text("Artst")
                .Text("Album")
                .Packet({20, 1, 2, 41})
                .Packet({21, 1, 1, 11})
                .Packet({17})
                .Packet({0})
                .Packets());
}

TEST_F(PageRendererTest, StoppingOnThePlayerScreenReturnsHomeAutomatically) {
  g_bPlayerScreenShown = true;
  g_nDevicePlayState = wmppsPlaying;
  // Stopped while on the player screen sends only the stopped icon, with no closing {0}. The
  // render returns false, and the Home callback runs once.
  EXPECT_EQ(RenderAll({PlayerPage(wmppsStopped, UpdateMode::FullRedraw, 100, 10)}),
            Expected().Packet({19, 0}).Packets());
  EXPECT_EQ(m_Passed, std::vector<bool>{false});
  EXPECT_EQ(HomeRaised(), 1);
  EXPECT_EQ(g_nAutoHomeState, kAutoHomeRaised);
  // Recorded before the event is set, so that the Home handler that it wakes sees the mark.
  EXPECT_EQ(AutoHomeStateWhenRaised(), kAutoHomeRaised);
  // Leaving the player screen clears its word, and the state change is logged with the stopped
  // state's number.
  EXPECT_FALSE(g_bPlayerScreenShown);
  EXPECT_TRUE(m_Log.Contains(u"Player state change to 1."));

  // The Home handler marks it; the next title with the player stopped carries the stopped mode.
  g_nAutoHomeState = kAutoHomeSeen;
  // The Home menu drawn while the mark is kAutoHomeSeen carries {23, 0} and puts the state back to
  // kAutoHomeNone.
  EXPECT_EQ(RenderAll({MenuPage(ScreenType::Home, UpdateMode::FullRedraw, {"Pl"}, 0, 0, 1)}),
            Expected()
                .Packet({1})
                .Packet({5, 1})
                .Packet({23, 0})
                .Text("Music")
                .Text("Pl")
                .Packet({0})
                .Packets());
  EXPECT_EQ(g_nAutoHomeState, kAutoHomeNone);
}

// The Home handler marks a raised return home while the renderer may put it back to none at any
// moment: once the renderer has, no mark comes back until the return home is raised again.
TEST_F(PageRendererTest, HomesMarkNeverOutlivesTheRenderersReset) {
  std::atomic<bool> l_bDone{false};
  // Marks as fast as it can for the whole loop, so a mark may land before, during or after each
  // reset.
  std::thread l_Home([&l_bDone] {
    while (!l_bDone) {
      MarkAutoHomeSeen();
    }
  });
  int l_nStaleMarks = 0;
  // Each round raises the return home with a stopped player page, then resets it with the Home
  // menu. TakeBytes drains the ring and restarts the numbering, and any round that ends with a
  // state other than none counts as a stale mark.
  for (int l_nRound = 0; l_nRound < 2000; ++l_nRound) {
    g_bPlayerScreenShown = true;
    Render(PlayerPage(wmppsStopped, UpdateMode::FullRedraw, 100, 10));
    Render(MenuPage(ScreenType::Home, UpdateMode::FullRedraw, {"Pl"}, 0, 0, 1));
    TakeBytes();
    l_nStaleMarks += g_nAutoHomeState != kAutoHomeNone ? 1 : 0;
  }
  // The marker is stopped and joined before the count is checked.
  l_bDone = true;
  l_Home.join();
  EXPECT_EQ(l_nStaleMarks, 0);
}

// The console's switch to another session leaves the player screen when it shows, and only then.
TEST_F(PageRendererTest, AConsoleSwitchLeavesThePlayerScreen) {
  // Shown first, then not shown. Only the shown case sends the leave packet {18}, and both cases
  // end with the word cleared.
  for (const bool l_bShown : {true, false}) {
    g_bPlayerScreenShown = l_bShown;
    OnConsoleSwitch();
    EXPECT_EQ(TakeBytes(), l_bShown ? Expected().Packet({18}).Packets() : std::vector<Bytes>{});
    EXPECT_FALSE(g_bPlayerScreenShown);
  }
}

TEST_F(PageRendererTest, MediaEndedThenReadyReturnsHome) {
  // The media-ended page sends the stopped icon and the closing packet and returns true. The Ready
  // page after it sends the stopped icon alone, returns false and raises the return home once.
  EXPECT_EQ(RenderAll({PlayerPage(wmppsMediaEnded, UpdateMode::PlayStateOnly, 0, 0),
                       PlayerPage(wmppsReady, UpdateMode::PlayStateOnly, 0, 0)}),
            Expected().Packet({19, 0}).Packet({0}).Packet({19, 0}).Packets());
  EXPECT_EQ(m_Passed, (std::vector<bool>{true, false}));
  EXPECT_EQ(HomeRaised(), 1);
  // The device state is left as stopped, while the previous-state word holds Ready.
  EXPECT_EQ(g_nDevicePlayState, wmppsStopped);
  EXPECT_EQ(g_nPreviousDevicePlayState, wmppsReady);
}

TEST_F(PageRendererTest, MediaEndedOnThePlayerScreenLeavesItAndIsDropped) {
  g_bPlayerScreenShown = true;
  // On the player screen a media-ended page sends only the leave packet {18}, returns false and
  // raises no return home.
  EXPECT_EQ(RenderAll({PlayerPage(wmppsMediaEnded, UpdateMode::PlayStateOnly, 0, 0)}),
            Expected().Packet({18}).Packets());
  EXPECT_EQ(m_Passed, std::vector<bool>{false});
  EXPECT_EQ(HomeRaised(), 0);
}

TEST_F(PageRendererTest, TransitioningAndReadyPagesEndWithoutEndOfScreen) {
  g_bPlayerScreenShown = true;
  g_nDevicePlayState = wmppsPlaying;
  // Together the two pages send only the leave packet and icon 3, with no closing {0}. Both return
  // true, and the device state ends as Ready.
  EXPECT_EQ(RenderAll({PlayerPage(wmppsTransitioning, UpdateMode::PlayStateOnly, 0, 0),
                       PlayerPage(wmppsReady, UpdateMode::PlayStateOnly, 0, 0)}),
            Expected().Packet({18}).Packet({19, 3}).Packets());
  EXPECT_FALSE(g_bPlayerScreenShown);
  EXPECT_EQ(g_nDevicePlayState, wmppsReady);
  EXPECT_EQ(m_Passed, (std::vector<bool>{true, true}));
}

TEST_F(PageRendererTest, ScrollingByOneLine) {
  const CDeviceData l_Down =
      MenuPage(ScreenType::Down, UpdateMode::NewTopLine, {"a", "b", "c", "d", "e", "f"}, 0, 19, 20);
  const CDeviceData l_Up =
      MenuPage(ScreenType::Up, UpdateMode::NewBottomLine, {"a", "b", "c", "d", "e", "f"}, 5, 0, 20);
  const CDeviceData l_ShortUp =
      MenuPage(ScreenType::Up, UpdateMode::NewBottomLine, {"a", "b"}, 1, 1, 2);
  // The Down page sends scroll 95 (19*80/19+15) and line "a" under command 11. The Up page sends
  // scroll 15 (0*80/19+15) and "f" under command 10. The two-entry Up page sends only the closing
  // {0}.
  EXPECT_EQ(RenderAll({l_Down, l_Up, l_ShortUp}), Expected()
                                                      .Packet({22, 95})
                                                      .Text("a", 11)
                                                      .Packet({0})
                                                      .Packet({22, 15})
                                                      .Text("f", 10)
                                                      .Packet({0})
                                                      .Packet({0})
                                                      .Packets());
  // On a display that showed nothing: the new top line, then the new bottom line below it.
  EXPECT_EQ(Screen(), R"(lcd "" | >"a" | "f" | scroll 15 | on | screens 3)");
}

TEST_F(PageRendererTest, LinesRewrittenInPlace) {
  // With the cursor on row 0, rewriting starts with {16, '1'}, then the cursor packet and both
  // lines. The cursor row ends at the selected row 1.
  g_nLcdCursorRow = 0;
  EXPECT_EQ(RenderAll({MenuPage(ScreenType::Down, UpdateMode::RewriteLines, {"a", "b"}, 1, 1, 2)}),
            Expected().Packet({16, '1'}).Packet({5, 2}).Text("a").Text("b").Packet({0}).Packets());
  EXPECT_EQ(g_nLcdCursorRow, 1);
  EXPECT_EQ(Screen(), "lcd \"\" | \"a\" | >\"b\" | on | screens 1");
}

TEST_F(PageRendererTest, CursorMoveOnly) {
  // A cursor move sends only {14, row + 1} and the closing packet, so row 2 gives {14, 3}.
  EXPECT_EQ(RenderAll({MenuPage(ScreenType::Up, UpdateMode::CursorMove, {"a", "b", "c"}, 2, 2, 3)}),
            Expected().Packet({14, 3}).Packet({0}).Packets());
  EXPECT_EQ(g_nLcdCursorRow, 2);
}

TEST_F(PageRendererTest, OptionLines) {
  // The first option line rewrites line '2' with "Shf" and moves the cursor from row 0 to row 1
  // with {14, 2}. The second, with the cursor already there, sends no cursor packet. Both renders
  // return false.
  g_nLcdCursorRow = 0;
  EXPECT_EQ(RenderAll({MenuPage(ScreenType::Ok, UpdateMode::OptionLine, {"Rep", "Shf"}, 1, 1, 2),
                       MenuPage(ScreenType::Ok, UpdateMode::OptionLine, {"Rep", "Shf"}, 1, 1, 2)}),
            Expected()
                .Packet({16, '2'})
                .Text("Shf")
                .Packet({14, 2})
                .Packet({0})
                .Packet({16, '2'})
                .Text("Shf")
                .Packet({0})
                .Packets());
  EXPECT_EQ(m_Passed, (std::vector<bool>{false, false}));
  EXPECT_EQ(Screen(), "lcd \"\" | \"\" | >\"Shf\" | on | screens 2");
}

TEST_F(PageRendererTest, OptionLineWithoutItsLineSendsNoText) {
  // With only one line, an option line at row 1 or row 4 has no text to send. Each render sends
  // just its cursor packet, {14, 2} or {14, 5}, and the closing {0}.
  EXPECT_EQ(RenderAll({MenuPage(ScreenType::Ok, UpdateMode::OptionLine, {"Rep"}, 1, 1, 2),
                       MenuPage(ScreenType::Ok, UpdateMode::OptionLine, {"Rep"}, 4, 4, 2)}),
            Expected().Packet({14, 2}).Packet({0}).Packet({14, 5}).Packet({0}).Packets());
}

TEST_F(PageRendererTest, OptionLineWhileTransitioningStillEndsTheScreen) {
  g_nLcdCursorRow = 1;
  CDeviceData l_Page =
      MenuPage(ScreenType::PlayerStatus, UpdateMode::OptionLine, {"Rep", "Shf"}, 1, 1, 2);
  // Transitioning puts icon 3 before the option line's packets, and the closing {0} still follows.
  l_Page.SetPlayState(wmppsTransitioning);
  EXPECT_EQ(RenderAll({l_Page}),
            Expected().Packet({19, 3}).Packet({16, '2'}).Text("Shf").Packet({0}).Packets());
}

TEST_F(PageRendererTest, AsleepOnlyTracksThePlayState) {
  // Asleep, the render queues nothing yet returns true. It records playing as the device state and
  // does not enter the player screen.
  g_bDisplayAwake = false;
  EXPECT_TRUE(RenderAll({PlayerPage(wmppsPlaying, UpdateMode::PlayStateOnly, 100, 10)}).empty());
  EXPECT_EQ(m_Passed, std::vector<bool>{true});
  EXPECT_EQ(g_nDevicePlayState, wmppsPlaying);
  EXPECT_FALSE(g_bPlayerScreenShown);
}

TEST_F(PageRendererTest, ScrollBarOnlyForListsLongerThanAPage) {
  // With the English page length, six entries send no scroll packet: only {14, 1} and the closing
  // {0}.
  const CDeviceData l_SixEntries =
      MenuPage(ScreenType::Down, UpdateMode::CursorMove, {"a"}, 0, 5, 6);
  EXPECT_EQ(RenderAll({l_SixEntries}), Expected().Packet({14, 1}).Packet({0}).Packets());
  // Japanese pages hold five lines: the same list now scrolls.
  g_nLanguageIndex = kLanguageJapanese;
  // With five lines a page, the same list's second packet is the scroll: sequence 0x21, command 22
  // and 5*80/5+15 = 95.
  g_nLinesPerPage = 5;
  EXPECT_EQ(RenderAll({l_SixEntries}).at(1), (Bytes{0x21, 22, 95, 0}));
}

TEST_F(PageRendererTest, NowPlayingListGetsTheEmptyLineFirst) {
  // With the now-playing list shown, the Right page gets the empty line {12} {13} before its
  // entry, which the model shows as -.
  g_bConsoleCurrentlyPlayingDisplayed = true;
  EXPECT_EQ(RenderAll({MenuPage(ScreenType::Right, UpdateMode::FullRedrawIn, {"t1"}, 0, 0, 1)}),
            Expected()
                .Packet({1})
                .Packet({5, 1})
                .Text("Music")
                .Packet({12})
                .Packet({13})
                .Text("t1")
                .Packet({0})
                .Packets());
  EXPECT_EQ(Screen(), R"(lcd "Music" | - | >"t1" | on | screens 1)");
}

// The session listener may apply the language rule while the output thread draws: the
// language words are read and written whole (the thread sanitizer's build sees any race).
TEST_F(PageRendererTest, TheLanguageMayChangeWhilePagesAreDrawn) {
  constexpr int kRounds = 200;
  // Switches the rule back and forth between two languages while this thread renders.
  std::jthread l_Listener([] {
    for (int i = 0; i < kRounds; ++i) {
      ApplyLanguageRule(i % 2 == 0 ? platform::LanguageId{0x0411} : platform::kLanguageEnglishUs);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    Render(MenuPage(ScreenType::Home, UpdateMode::FullRedraw, {"Pl", "Al"}, 0, 0, 20));
    // Whichever language words it reads, every page must still queue packets.
    EXPECT_FALSE(TakeBytes().empty());
  }
  l_Listener.join();
  // Leaves the rule at US English for the tests that follow.
  ApplyLanguageRule(platform::kLanguageEnglishUs);
}

}  // namespace
