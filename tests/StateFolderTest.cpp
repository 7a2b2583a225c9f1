// The node's state folder as a venue's computer may leave it: each case a folder or a file that
// stands in the way, with the line the node says, and no patch lost or file written over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "state/StateFiles.h"
#include "state/StateFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t Node = 65534;     // the node's user: nobody
constexpr uid_t Another = 12345;  // a user who is not the node's

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void Write(const fs::path& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// Made by the node's user, as the node made it.
void Own(const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), Node, Node), 0);
}

std::string Lines(const StateFolder& folder) {
  std::string all;
  for (const std::string& line : folder.Lines())
    all += line + "\n";
  return all;
}

// A folder of the node's user, and the test as that user while it runs: the checks are the
// node's, which may not read what root keeps for itself. Root is needed to be another user.
class StateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the cases need root, to be the node's user and others";
    char name[] = "/tmp/state-XXXXXX";
    base_ = ::mkdtemp(name);
    ::chmod(base_.c_str(), 0755);
    folder_ = base_ / "usb-transmitter";
    fs::create_directory(folder_);
    ::chmod(folder_.c_str(), 0700);
    ASSERT_EQ(::chown(folder_.c_str(), Node, Node), 0);
  }
  void TearDown() override {
    if (::getuid() == 0 && ::geteuid() != 0) {
      ASSERT_EQ(::seteuid(0), 0);
    }
    if (!base_.empty()) fs::remove_all(base_);
  }
  void AsNode() { ASSERT_EQ(::seteuid(Node), 0); }
  void AsRoot() { ASSERT_EQ(::seteuid(0), 0); }

  fs::path base_, folder_;
};

const std::vector<std::string> TwoPatches = {"1-1=sacn:2", "1-2="};
const std::string TwoPatchesFile = "# kept\n1-1=sacn:2\n1-2=\n";

struct Case {
  const char* Name;
  std::function<void(StateFolderTest&, const fs::path& patches)> Make;
  const char* Says;               // a line the node says at the start
  std::vector<std::string> Kept;  // the patches it applies
  bool MayWrite;                  // whether a patch made now is kept
};

TEST_F(StateFolderTest, EachFileThatStandsInTheWayIsSaidAndNeverWrittenOver) {
  const fs::path target = base_ / "root-owned";
  const std::vector<Case> cases = {
      {"none kept yet", [](auto&, auto&) {}, "", {}, true},
      {"kept",
       [](auto&, auto& p) {
         Write(p, TwoPatchesFile);
         Own(p);
       },
       "", TwoPatches, true},
      {"unreadable: root's, 0600",
       [](auto&, auto& p) { Write(p, TwoPatchesFile); },
       "cannot be read: ",
       {},
       false},
      {"a folder in its place",
       [](auto&, auto& p) {
         fs::create_directory(p);
         Own(p);
       },
       "is not a file",
       {},
       false},
      {"empty",
       [](auto&, auto& p) {
         Write(p, "");
         Own(p);
       },
       "is empty",
       {},
       true},
      {"garbage",
       [](auto&, auto& p) {
         Write(p, std::string("\x7f"
                              "ELF\x01\x02\n\xff\xfe\n",
                              10));
         Own(p);
       },
       "skipped \"\\x7fELF\\x01\\x02\"",
       {},
       false},
      {"two lines that are not patches, among patches",
       [](auto&, auto& p) {
         Write(p, "1-1=sacn:2\nfirst bad\n1-2=\nsecond bad\n");
         Own(p);
       },
       "skipped \"first bad\"", TwoPatches, false},
      {"huge: 100 MB",
       [](auto&, auto& p) {
         Write(p, "1-1=sacn:2\n");
         fs::resize_file(p, 100'000'000);
         Own(p);
       },
       "is larger than 64 KiB",
       {},
       false},
      {"a link planted in its place",
       [&target](auto&, auto& p) {
         Write(target, "1-1=sacn:9\n", 0644);
         fs::create_symlink(target, p);
         Own(p);
       },
       "is a symbolic link",
       {},
       false},
      {"another user's",
       [](auto&, auto& p) {
         Write(p, TwoPatchesFile, 0644);
         ASSERT_EQ(::chown(p.c_str(), Another, Another), 0);
       },
       "belongs to another user (uid 12345)",
       {},
       false},
      {"written by others too",
       [](auto&, auto& p) {
         Write(p, TwoPatchesFile, 0666);
         Own(p);
       },
       "can be written by other users",
       {},
       false},
      {"one transmitter twice",
       [](auto&, auto& p) {
         Write(p, "1-1=sacn:1\n1-2=\n1-1=sacn:2\n");
         Own(p);
       },
       "patches 1-1 twice: the later line, 1-1=sacn:2, holds",
       {"1-2=", "1-1=sacn:2"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path patches = folder_ / "patches";
    fs::remove_all(patches);
    c.Make(*this, patches);
    const auto Held = [&patches] {
      if (!fs::is_regular_file(patches)) return std::string();
      const auto size = fs::file_size(patches);
      return size > 1024 * 1024 ? std::to_string(size) + " bytes" : Read(patches);
    };
    const std::string before = Held();
    AsNode();
    StateFolder folder(folder_.string(), true);
    std::vector<std::string> kept;
    for (const Patch& patch : folder.KeptPatches())
      kept.push_back(patch.Text());
    EXPECT_EQ(kept, c.Kept);
    if (*c.Says == '\0') {
      EXPECT_EQ(Lines(folder), "");
    } else {
      EXPECT_NE(Lines(folder).find(c.Says), std::string::npos) << Lines(folder);
    }
    // Every byte said is printable: the log shows no raw byte of a file.
    for (const char byte : Lines(folder))
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F) || (byte & 0x80)) << Lines(folder);
    const std::string answer = folder.Keep({*ParsePatch("1-3=sacn:3")});
    AsRoot();
    if (c.MayWrite) {
      EXPECT_EQ(answer, "");
      EXPECT_NE(Read(patches).find("\n1-3=sacn:3\n"), std::string::npos);
      struct stat status {};
      ASSERT_EQ(::stat(patches.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    } else {
      EXPECT_NE(answer, "");
      if (fs::is_regular_file(fs::symlink_status(patches))) {
        EXPECT_EQ(Held(), before);
      }
    }
    EXPECT_EQ(Read(target), fs::exists(target) ? "1-1=sacn:9\n" : "");
    EXPECT_FALSE(fs::exists(folder_ / "patches.new"));
  }
}

TEST_F(StateFolderTest, AWriteLeftByACrashIsClearedAndALinkPlantedForTheNextIsNotFollowed) {
  const fs::path target = base_ / "root-owned";
  Write(target, "root's own\n", 0644);
  fs::create_symlink(target, folder_ / "patches.new");
  Own(folder_ / "patches.new");
  AsNode();
  StateFolder folder(folder_.string(), true);
  EXPECT_NE(Lines(folder).find("removed " + (folder_ / "patches.new").string()), std::string::npos);
  // A link planted after the start is removed before the write, not followed.
  ASSERT_EQ(::symlink(target.c_str(), (folder_ / "patches.new").c_str()), 0);
  EXPECT_EQ(folder.Keep({*ParsePatch("1-1=sacn:1")}), "");
  AsRoot();
  EXPECT_EQ(Read(target), "root's own\n");
  EXPECT_NE(Read(folder_ / "patches").find("\n1-1=sacn:1\n"), std::string::npos);
}

TEST_F(StateFolderTest, AFolderThatOthersCouldPlantInIsRefusedOrClosed) {
  // Another user's folder is not used at all.
  ASSERT_EQ(::chown(folder_.c_str(), Another, Another), 0);
  ::chmod(folder_.c_str(), 0777);
  Write(folder_ / "patches", TwoPatchesFile, 0644);
  AsNode();
  StateFolder foreign(folder_.string(), true);
  EXPECT_NE(foreign.Refused().find("belongs to another user (uid 12345)"), std::string::npos);
  EXPECT_TRUE(foreign.KeptPatches().empty());
  EXPECT_NE(foreign.Keep({}), "");
  AsRoot();
  // The node's own, open to others: closed, and a token that others could have planted is made
  // anew.
  ASSERT_EQ(::chown(folder_.c_str(), Node, Node), 0);
  Write(folder_ / "token", std::string(64, 'a'), 0644);
  ASSERT_EQ(::chown((folder_ / "token").c_str(), Another, Another), 0);
  AsNode();
  StateFolder open(folder_.string(), true);
  EXPECT_EQ(open.Refused(), "");
  EXPECT_NE(Lines(open).find("was open to other users (mode 0777): it is 0700 now"),
            std::string::npos);
  std::string error, mended;
  const std::string token = Token((folder_ / "token").string(), error, mended);
  AsRoot();
  EXPECT_EQ(error, "");
  EXPECT_NE(mended.find("a new one is made"), std::string::npos);
  ASSERT_EQ(token.size(), 64u);
  EXPECT_NE(token, std::string(64, 'a'));
  struct stat status {};
  ASSERT_EQ(::stat(folder_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder_ / "token").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, Node);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Its own token, as it made it, is kept.
  AsNode();
  mended.clear();
  EXPECT_EQ(Token((folder_ / "token").string(), error, mended), token);
  EXPECT_EQ(mended, "");
}

TEST_F(StateFolderTest, AStateHomeThatIsNotThereYetIsMadeFolderByFolder) {
  ASSERT_EQ(::chown(base_.c_str(), Node, Node), 0);
  const fs::path deep = base_ / "state" / "home" / "usb-transmitter";
  AsNode();
  // Not made for a node that keeps nothing: it is left as it is.
  StateFolder unmade(deep.string(), false);
  EXPECT_FALSE(fs::exists(base_ / "state"));
  StateFolder made(deep.string(), true);
  EXPECT_EQ(made.Refused(), "");
  AsRoot();
  for (const fs::path& folder : {base_ / "state", base_ / "state" / "home", deep}) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
}

}  // namespace
