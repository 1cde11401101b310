// The player control in one process: which sites give it an engine of its own, over which
// library, and what a remote mode without an application to reach answers.

#include "platform/player/PlayerControl.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/CallInterface.h"
#include "platform/kernel/Root.h"
#include "platform/player/tests/HostedControl.h"
#include "platform/player/tests/PlayerFixture.h"

namespace player_test {
namespace {

using platform::ComPtr;
using platform::MakeObject;

// SetUp points XDG_DATA_HOME at a data directory under PlatformRoot, so the hosted control looks
// for MediaPlayer/library.json there. setenv's last argument, 1, replaces any value set earlier.
class PlayerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = platform::PlatformRoot() / "data";
    std::filesystem::create_directories(data_ / "MediaPlayer");
    ASSERT_EQ(setenv("XDG_DATA_HOME", data_.c_str(), 1), 0);
  }
  std::filesystem::path LibraryFile() const { return data_ / "MediaPlayer" / "library.json"; }
  // overwrite_existing lets the copy succeed when a library file is already there.
  void CopySample() const {
    std::filesystem::copy_file(PLAYER_SAMPLE_LIBRARY, LibraryFile(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Counts the distinct Album strings among audio items in the control's media collection. The
  // count stays -1 if get_count does not set it.
  static std::int32_t Albums(IWMPPlayer4* player) {
    ComPtr<IWMPMediaCollection> media;
    ComPtr<IWMPStringCollection> albums;
    std::int32_t count = -1;
    EXPECT_EQ(player->get_mediaCollection(media.put()), S_OK);
    EXPECT_EQ(
        media->getAttributeStringCollection(B(u"Album").get(), B(u"audio").get(), albums.put()),
        S_OK);
    EXPECT_EQ(albums->get_count(&count), S_OK);
    return count;
  }
  // A player reached through the remote path answers for IRemoteIdentity, while a local engine
  // does not.
  static bool IsProxy(IWMPPlayer4* player) {
    ComPtr<platform::IRemoteIdentity> remote;
    return SUCCEEDED(
        player->QueryInterface(platform::IidOf<platform::IRemoteIdentity>, remote.put_void()));
  }

  std::filesystem::path data_;
};

// Each case below must get a local engine, not a proxy, and see the sample's 8 albums. The cases
// cover a site with no service, an empty service type, a lower-case type and a trailing space.
// Only the exact text "Remote", checked after the loop, asks for remote mode.
TEST_F(PlayerControlTest, SitesThatAskForNoRemoteModeGetAnEngineOverTheUsersLibrary) {
  CopySample();
  const struct {
    const char* name;
    ComPtr<IUnknown> site;
  } cases[] = {
      {"no services", MakeObject<CPlainSite>()->Identity()},
      {"service type Local", MakeObject<CTestSite>(u"Local")->Identity()},
      {"empty service type", MakeObject<CTestSite>(u"")->Identity()},
      {"service type remote", MakeObject<CTestSite>(u"remote")->Identity()},
      {"service type Remote and more", MakeObject<CTestSite>(u"Remote ")->Identity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::player::AsksForRemoteMode(c.site.get()));
    HostedControl control;
    ASSERT_EQ(control.Host(c.site.get()), S_OK);
    const ComPtr<IWMPPlayer4> player = control.Player();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(IsProxy(player.get()));
    EXPECT_EQ(Albums(player.get()), 8);
  }
  EXPECT_TRUE(platform::player::AsksForRemoteMode(MakeObject<CTestSite>(u"Remote")->Identity()));
}

// No sample is copied here, so the control is expected to show an empty library with 0 albums.
TEST_F(PlayerControlTest, AUserWithoutALibraryFileHasAnEmptyLibrary) {
  HostedControl control;
  ASSERT_EQ(control.Host(MakeObject<CPlainSite>()->Identity()), S_OK);
  EXPECT_EQ(Albums(control.Player().get()), 0);
}

// A truncated file makes Host return ERROR_FILE_CORRUPT. Reading the file back checks that its
// bytes are left exactly as written.
TEST_F(PlayerControlTest, AnUnreadableLibraryFileHostsNoControlAndStaysAsItWas) {
  const std::string broken = R"({"tracks": [{"Name": "half)";
  std::ofstream(LibraryFile()) << broken;
  HostedControl control;
  EXPECT_EQ(control.Host(MakeObject<CPlainSite>()->Identity()),
            HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT));
  ComPtr<IWMPPlayer4> player;
  std::ifstream file(LibraryFile());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), broken);
}

// A site asking for remote mode, with no application registered to answer, makes Host return
// REGDB_E_CLASSNOTREG.
TEST_F(PlayerControlTest, TheRemoteModeWithoutARegisteredApplicationFails) {
  CopySample();
  HostedControl control;
  EXPECT_EQ(control.Host(MakeObject<CTestSite>(u"Remote")->Identity()), REGDB_E_CLASSNOTREG);
}

// Each AddRef/Release pair reads the current reference count without changing it. Close destroys
// the window, and the count must then drop by exactly one.
TEST_F(PlayerControlTest, TheControlLetsItsPlayerGoWithItsWindow) {
  CopySample();
  HostedControl control;
  ASSERT_EQ(control.Host(MakeObject<CPlainSite>()->Identity()), S_OK);
  const ComPtr<IWMPPlayer4> player = control.Player();
  ASSERT_NE(player, nullptr);
  const ULONG held = player->AddRef();
  player->Release();
  control.Close();
  const ULONG left = player->AddRef();
  player->Release();
  EXPECT_EQ(left, held - 1);
}

}  // namespace
}  // namespace player_test
