#include "shell/dropped_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace tarvo::shell {
namespace {

using Paths = std::vector<std::string>;

// A file system of readable files only; everything else is a folder, missing or unreadable.
ReadableFileCheck readable(std::set<std::string> files) {
  return [files = std::move(files)](const std::string& path) { return files.count(path) > 0; };
}

TEST(DroppedFiles, KeepsOnlyReadableLocalFilesInOrder) {
  const auto check = readable({"/home/ana/mezcla.wav", "/home/ana/voz ñ.wav", "/tmp/a#b?.wav",
                               "/home/ana/\xff.wav", "/x", "/home/ana/%2F.wav"});
  struct Case {
    const char* list;
    Paths expected;
  };
  const Case cases[] = {
      {"file:///home/ana/mezcla.wav", {"/home/ana/mezcla.wav"}},
      // CRLF as RFC 2483 has it, a bare LF, comments, blank lines and no final newline.
      {"# dragged from Files\r\nfile:///home/ana/mezcla.wav\r\n\r\nfile:///x\n",
       {"/home/ana/mezcla.wav", "/x"}},
      // Percent-encoded names, UTF-8 or not, and characters that mean something in a URL.
      {"file:///home/ana/voz%20%C3%B1.wav", {"/home/ana/voz ñ.wav"}},
      {"file:///home/ana/voz ñ.wav", {"/home/ana/voz ñ.wav"}},
      {"file:///tmp/a%23b%3F.wav", {"/tmp/a#b?.wav"}},
      {"file:///home/ana/%FF.wav", {"/home/ana/\xff.wav"}},
      {"file://localhost/home/ana/mezcla.wav", {"/home/ana/mezcla.wav"}},
      {"FILE:///home/ana/mezcla.wav", {"/home/ana/mezcla.wav"}},
      // Each file once, in the order dropped.
      {"file:///x\r\nfile:///home/ana/mezcla.wav\r\nfile:///x\r\nfile://localhost/x",
       {"/x", "/home/ana/mezcla.wav"}},
      // Not a readable file of this machine: left out, the rest kept.
      {"file:///home/ana\r\nfile:///home/ana/falta.wav\r\nfile:///x", {"/x"}},
      {"file://servidor/home/ana/mezcla.wav", {}},  // another machine
      {"smb://servidor/mezcla.wav\r\nhttps://tarvo.studio/x\r\n/x\r\nx", {}},
      {"file:///home/ana/mezcla.wav?x=1\r\nfile:///home/ana/mezcla.wav#y", {}},
      {"file:///x%00.wav", {}},  // a path no file can have
      // An encoded "/" would name another file than the URI's own segments: refused, as
      // GLib's g_filename_from_uri does, in either case of hex and with the rest kept.
      {"file:///home/ana%2Fmezcla.wav\r\nfile:///x", {"/x"}},
      {"file:///home%2fana/mezcla.wav", {}},
      {"file:///home/ana/%252F.wav", {"/home/ana/%2F.wav"}},  // a name with "%2F" in it
      {"# file:///x", {}},
      {"", {}},
      {"\r\n\r\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(droppable_files(c.list, check), c.expected) << c.list;
  }
}

TEST(DroppedFiles, PassesOnTheURIsThatNameNoFile) {
  struct Case {
    const char* list;
    Paths expected;
  };
  const Case cases[] = {
      {"https://tarvo.studio/x.wav\r\nfile:///x\r\n# https://no\r\nsmb://servidor/y.wav\n",
       {"https://tarvo.studio/x.wav", "smb://servidor/y.wav"}},
      {"file:///x\r\nfile://servidor/y.wav\r\nFILE:///z", {}},
      {"no es una URI\r\n\r\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(other_uris(c.list), c.expected) << c.list;
  }
}

// The real check, on a folder of the kinds of things a uri-list can name.
TEST(DroppedFiles, TheFileSystemCheckWantsReadableRegularFiles) {
  char pattern[] = "/tmp/tarvo-drop-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "stem.wav") << "RIFF";
  std::ofstream(dir / "locked.wav") << "RIFF";
  chmod((dir / "locked.wav").c_str(), 0);
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "stem.wav", dir / "link.wav");
  std::filesystem::create_symlink(dir / "folder", dir / "link-to-folder");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");

  EXPECT_TRUE(is_readable_file(dir / "stem.wav"));
  EXPECT_TRUE(is_readable_file(dir / "link.wav"));
  for (const char* name : {"folder", "pipe", "link-to-folder", "dangling", "missing"}) {
    EXPECT_FALSE(is_readable_file(dir / name)) << name;
  }
  // Mode 000 keeps every user out but the superuser.
  EXPECT_EQ(is_readable_file(dir / "locked.wav"), geteuid() == 0);
  EXPECT_FALSE(is_readable_file("/dev/null"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvo::shell
