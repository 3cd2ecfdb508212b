// Files changed on disk are seen by the next pass whether the kernel's notices of
// changes vouch for the unchanged ones or every file is stamped: no way of changing
// a file slips past the watch, and what the watch cannot follow falls back to a stamp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "kiv/lsp/disk_files.hpp"
#include "lsp_session.hpp"

namespace kiv::lsp {
namespace {

namespace fs = std::filesystem;
using testing::Session;
using testing::TempTree;

// A later modification time, so a stamp tells the new text from the old one.
void age_forward(const std::string& path, const fs::file_time_type& from) {
  fs::last_write_time(path, from + std::chrono::seconds(2));
}

std::optional<std::string> text_in_pass(DiskFiles& disk, const std::string& path) {
  DiskFiles::Pass pass(disk);
  return disk.read(path)->text;
}

TEST(DiskChanges, EveryChangeIsSeenByTheNextPass) {
  using Step = std::function<void(const TempTree&)>;
  struct Case {
    const char* name;
    const char* file;                   // read before the change
    std::optional<std::string> before;  // none: missing
    Step change;
    std::optional<std::string> after;
    Step setup = {};  // when the file is not simply written with `before`
  };
  const std::string one = "export val one = 1\n", two = "export val one = 2\n", longer = "export val one = 22\n";
  const Case cases[] = {
      {"rewritten in place, same size", "d/m.kiv", one,
       [&](const TempTree& t) {
         auto time = fs::last_write_time(t.path("d/m.kiv"));
         t.write("d/m.kiv", two);
         age_forward(t.path("d/m.kiv"), time);
       },
       two},
      {"written through a hard link made after it was read", "d/m.kiv", one,
       [&](const TempTree& t) {
         auto time = fs::last_write_time(t.path("d/m.kiv"));
         t.mkdir("elsewhere");
         fs::create_hard_link(t.path("d/m.kiv"), t.path("elsewhere/alias.kiv"));
         std::ofstream(t.path("elsewhere/alias.kiv"), std::ios::in | std::ios::out) << two;
         age_forward(t.path("elsewhere/alias.kiv"), time);
       },
       two},
      {"replaced by a rename", "d/m.kiv", one,
       [&](const TempTree& t) { fs::rename(t.write("d/m.kiv.tmp", longer), t.path("d/m.kiv")); }, longer},
      {"deleted", "d/m.kiv", one, [](const TempTree& t) { fs::remove(t.path("d/m.kiv")); }, std::nullopt},
      {"created", "d/m.kiv", std::nullopt, [&](const TempTree& t) { t.write("d/m.kiv", one); }, one},
      {"created with its directory", "new/m.kiv", std::nullopt, [&](const TempTree& t) { t.write("new/m.kiv", one); },
       one},
      {"its directory moved away and another put in its place", "d/m.kiv", one,
       [&](const TempTree& t) {
         fs::rename(t.path("d"), t.path("d.old"));
         t.write("d/m.kiv", longer);
       },
       longer},
      {"a directory above moved away and another put in its place", "top/d/m.kiv", one,
       [&](const TempTree& t) {
         fs::rename(t.path("top"), t.path("top.old"));
         t.write("top/d/m.kiv", longer);
       },
       longer},
      {"the file a link names rewritten", "d/m.kiv", one, [&](const TempTree& t) { t.write("target/m.kiv", longer); },
       longer,
       [&](const TempTree& t) {
         t.mkdir("d");
         fs::create_symlink(t.write("target/m.kiv", one), t.path("d/m.kiv"));
       }},
  };
  for (auto notices : {DiskFiles::Notices::watched, DiskFiles::Notices::none}) {
    for (const auto& c : cases) {
      std::string label = std::string(c.name) + (notices == DiskFiles::Notices::watched ? ", watched" : ", stamped");
      TempTree tree;
      tree.mkdir("d");
      std::string same = tree.write("keep/same.kiv", one);
      if (c.setup) c.setup(tree);
      else if (c.before) tree.write(c.file, *c.before);
      std::string path = tree.path(c.file);
      DiskFiles disk(notices);
      std::shared_ptr<const DiskText> same_before;
      {
        DiskFiles::Pass pass(disk);
        EXPECT_EQ(disk.read(path)->text, c.before) << label;
        same_before = disk.read(same);
      }
      EXPECT_EQ(text_in_pass(disk, path), c.before) << label << ": nothing changed yet";
      c.change(tree);
      DiskFiles::Pass pass(disk);
      EXPECT_EQ(disk.read(path)->text, c.after) << label;
      EXPECT_EQ(disk.look_at({same}), std::vector<std::shared_ptr<const DiskText>>{same_before}) << label;
    }
  }
}

// The kernel drops notices once its queue is full: a change whose notice was
// dropped is still seen, the file is stamped like every other one.
TEST(DiskChanges, AChangeWhoseNoticeWasDroppedIsStillSeen) {
  std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limit_file >> limit) || limit <= 0 || limit > 200000) GTEST_SKIP() << "no small notice queue here";
  TempTree tree;
  std::string path = tree.write("m.kiv", "export val one = 1\n");
  std::string noise[2] = {tree.write("a.txt", ""), tree.write("b.txt", "")};
  DiskFiles disk;
  EXPECT_EQ(text_in_pass(disk, path), "export val one = 1\n");
  // Two names by turns: the kernel folds a notice into the one before only when they are alike.
  for (long i = 0; i <= limit + 16; ++i) ::utimensat(AT_FDCWD, noise[i % 2].c_str(), nullptr, 0);
  tree.write("m.kiv", "export val one = 11\n");
  EXPECT_EQ(text_in_pass(disk, path), "export val one = 11\n");
  // After the overflow the watch vouches for files again once they are stamped.
  tree.write("m.kiv", "export val one = 111\n");
  EXPECT_EQ(text_in_pass(disk, path), "export val one = 111\n");
}

// The generation promises that every read given under it is still current: it stays
// only while the watch vouches for every file and no file was read anew.
TEST(DiskChanges, TheGenerationMovesWheneverAReadCouldDiffer) {
  TempTree tree;
  struct statfs fs;
  const std::set<uint64_t> followed = {0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0x794C7630};
  if (::statfs(tree.root().c_str(), &fs) != 0 || !followed.count(uint64_t(fs.f_type)))
    GTEST_SKIP() << "the temporary directory is on a file system the watch does not follow";
  std::string path = tree.write("m.kiv", "export val one = 1\n");
  auto generation_after_pass = [](DiskFiles& disk, const std::string& file) {
    DiskFiles::Pass pass(disk);
    disk.read(file);
    return disk.generation();
  };
  DiskFiles watched;
  uint64_t first = generation_after_pass(watched, path);
  EXPECT_EQ(generation_after_pass(watched, path), first);
  tree.write("m.kiv", "export val one = 11\n");
  uint64_t changed = generation_after_pass(watched, path);
  EXPECT_NE(changed, first);
  EXPECT_EQ(generation_after_pass(watched, path), changed);
  std::string other = tree.write("other.kiv", "export val two = 2\n");
  EXPECT_NE(generation_after_pass(watched, other), changed);  // a file read for the first time

  DiskFiles stamped(DiskFiles::Notices::none);
  uint64_t before = generation_after_pass(stamped, path);
  EXPECT_NE(generation_after_pass(stamped, path), before);  // nothing vouches for the file
}

// What completion offers from closed files follows them on disk, from one request to the next.
TEST(DiskChanges, CompletionSeesFilesChangedCreatedAndDeleted) {
  TempTree tree;
  std::string alpha = tree.write("a.kiv", "export val qalpha = 11\n");
  tree.write("b.kiv", "import { later } from \"./later\"\nexport val qbeta = later\n");
  std::string gamma = tree.write("g.kiv", "export val qgamma = 1\n");
  std::string main = tree.write("main.kiv", "val x = qa\nval y = qb\nval z = qg\n");
  Session s(tree);
  std::string uri = Session::uri_of(main);
  s.open(uri, "val x = qa\nval y = qb\nval z = qg\n");
  auto offered = [&](uint32_t line) {
    std::vector<std::string> shown;
    Json items = s.result("textDocument/completion", testing::position_params(uri, line, 10));
    for (const auto& item : items) shown.push_back(item["label"].get<std::string>() + " " + item.value("detail", ""));
    return shown;
  };
  using Shown = std::vector<std::string>;
  EXPECT_EQ(offered(0), Shown{"qalpha Int32  (from a)"});
  EXPECT_EQ(offered(1), Shown{"qbeta T  (from b)"});  // its import is missing
  EXPECT_EQ(offered(2), Shown{"qgamma Int32  (from g)"});

  auto time = fs::last_write_time(alpha);
  tree.write("a.kiv", "export val qalpha = \"\"\n");  // the same size
  age_forward(alpha, time);
  tree.write("later.kiv", "export val later = true\n");
  fs::remove(gamma);
  EXPECT_EQ(offered(0), Shown{"qalpha String  (from a)"});
  EXPECT_EQ(offered(1), Shown{"qbeta Boolean  (from b)"});
  EXPECT_EQ(offered(2), Shown{});
}

}  // namespace
}  // namespace kiv::lsp
