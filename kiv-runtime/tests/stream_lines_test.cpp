/*
 * Checks the byte stages that split into lines and regroup into chunks, the file source and the
 * file sinks, and ends with a whole pipeline over a compressed CSV file. Scripted input is cut at
 * chosen places, since a stage must give the same result wherever the chunk borders fall. Sinks do
 * nothing when made and write only when drained, so the tests look at the file both before and
 * after. Tests that touch files make their own temporary path and remove what they wrote.
 */
#include <sys/stat.h>

#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

using Strings = std::vector<std::string>;

// The last piece holds what is left and may be shorter; empty data gives a stream without items.
TaggedVal* split_bytes(const std::string& data, size_t size) {
  std::vector<Step> steps;
  for (size_t at = 0; at < data.size(); at += size) steps.push_back(B(data.substr(at, size)));
  return script(steps);
}

// The 7 bytes are cut at sizes 1 to 7. At size 2 the first item ends in "\r" and the next begins
// with "\n", so a line end split over two items must still be removed whole.
TEST(Lines, SplitsInEveryChunking) {
  const std::string data = "a\r\nb\n\nc";
  for (size_t size = 1; size <= data.size(); ++size) {
    SCOPED_TRACE(size);
    OwnedVal src(split_bytes(data, size));
    OwnedVal lines(kiv_stream_lines(src.get(), 0));
    EXPECT_EQ(pull_all(lines.get()), (Strings{"a", "b", "", "c"}));
  }
}

// A cap of 0 selects the default. "\r" is removed only in front of "\n", so "x\r" at the end of
// input keeps it. The cap of 5 counts the line without its newline: "12345" passes and "123456" is
// refused. An error in the middle of a line is passed on at once and the line continues behind it,
// giving "!mid" and then "abcd". String items are no bytes and yield no lines.
TEST(Lines, Table) {
  struct Case {
    std::vector<Step> input;
    int32_t cap;
    Strings expected;
  };
  const std::string too_long_5 =
      "!lines(): a single line exceeded 5 bytes without a newline \xE2\x80\x94 refusing to buffer unbounded input";
  const Case cases[] = {
      {{B("x\n")}, 0, {"x"}},
      {{B("x\r")}, 0, {"x\r"}},
      {{B("12345\n123456\nok\n")}, 5, {"12345", too_long_5}},
      // The refused bytes are dropped; reading goes on after them.
      {{B("123"), B("456"), B("\nok\n")}, 5, {too_long_5, "", "ok"}},
      {{B("ab"), E("mid"), B("cd\n")}, 0, {"!mid", "abcd"}},
      {{S("not bytes\n")}, 0, {}},
      {{B("bad \xff\n")}, 0, {"bad \xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    OwnedVal src(script(c.input));
    OwnedVal lines(kiv_stream_lines(src.get(), c.cap));
    EXPECT_EQ(pull_all(lines.get()), c.expected);
  }
}

// Five lines of 18 letters and a newline are 95 bytes. Size 19 puts one whole line in each item,
// 100 puts all of them in one, and 1 and 7 cut through the lines.
TEST(Lines, DefaultCapNeverTripsOnOrdinaryLines) {
  std::string data;
  for (int i = 0; i < 5; ++i) data += std::string(18, 'a' + i) + "\n";
  for (size_t size : {1, 7, 19, 100}) {
    OwnedVal src(split_bytes(data, size));
    OwnedVal lines(kiv_stream_lines(src.get(), 0));
    EXPECT_EQ(pull_all(lines.get()).size(), 5u);
  }
}

// The ten bytes arrive as 3, 3, 3 and 1, so a chunk of 4 has to join items and the rest comes out
// as a short chunk of 2. Sizes of 0 and below act as 1, and a size of 20 gives all ten bytes at
// the end.
TEST(Chunks, RegroupsToAFixedSize) {
  struct Case {
    int32_t n;
    std::vector<size_t> sizes;
  };
  for (const Case& c : {Case{4, {4, 4, 2}}, Case{0, std::vector<size_t>(10, 1)}, Case{-3, std::vector<size_t>(10, 1)},
                        Case{20, {10}}}) {
    OwnedVal src(split_bytes("0123456789", 3));
    OwnedVal chunks(kiv_stream_chunks(src.get(), c.n));
    std::vector<size_t> got;
    std::string joined;
    // Pulled straight from the box to see the length of each item. A pulled item belongs to the
    // loop, which releases it after its last use.
    StreamBox* box = stream_box_of(chunks.get());
    for (ReadOutcome o = pull_tagged(box); o.is_item(); o = pull_tagged(box)) {
      got.push_back(payload_ptr<ArrayHeader>(o.item)->length);
      append_item_line_bytes(joined, o.item);
      kiv_tagged_release(o.item);
    }
    EXPECT_EQ(got, c.sizes);
    EXPECT_EQ(joined, "0123456789");
  }
}

TEST(FileSource, ReadsOneChunkPerReadAndClosesOnce) {
  const std::string path = temp_path("src70000");
  std::string text;
  // The step of 7 visits all 26 letters before repeating, so neighbours differ and a lost or
  // doubled byte at a chunk border breaks the comparison.
  for (int i = 0; i < 70000; ++i) text += static_cast<char>('a' + i * 7 % 26);
  write_file(path, text);
  OwnedVal p(str(path));
  OwnedVal s(kiv_fs_open(p.get()));
  ASSERT_EQ(s.get()->tag, KIV_TAG_STREAM);
  std::vector<uint64_t> sizes;
  std::string joined;
  for (;;) {
    OwnedVal chunk(kiv_stream_read(s.get()));
    // For a file source null is the end, since its items are byte arrays.
    if (!chunk.get()) break;
    const auto* a = payload_ptr<ArrayHeader>(chunk.get());
    sizes.push_back(a->length);
    EXPECT_EQ(a->capacity, a->length);  // a short last read keeps no more than it holds
    joined.append(static_cast<const char*>(a->data), a->length);
  }
  // 70000 bytes are one full chunk of 65536 and a rest of 4464.
  EXPECT_EQ(sizes, (std::vector<uint64_t>{65536, 4464}));
  EXPECT_EQ(joined, text);
  kiv_stream_close(s.get());
  kiv_stream_close(s.get());

  // A bare string path works too; an empty file ends at once.
  write_file(path, "");
  OwnedString bare{std::string_view(path)};
  OwnedVal e(kiv_fs_open(bare.get()));
  EXPECT_EQ(kiv_stream_read(e.get()), nullptr);
  std::remove(path.c_str());
}

// Failures come back as error values and not as null. A null path and one with invalid UTF-8 share
// a message. Opening a directory succeeds, and only reading it fails.
TEST(FileSource, OpenFailures) {
  OwnedVal missing(str("/nonexistent/kiv/file"));
  OwnedVal r(kiv_fs_open(missing.get()));
  EXPECT_EQ(error_message(r.get()), "No such file or directory (os error 2)");
  OwnedVal n(kiv_fs_open(nullptr));
  EXPECT_EQ(error_message(n.get()), "invalid UTF-8 path");
  OwnedVal bad(str("bad\xff"));
  OwnedVal b(kiv_fs_open(bad.get()));
  EXPECT_EQ(error_message(b.get()), "invalid UTF-8 path");
  OwnedVal dir(str("/"));
  OwnedVal d(kiv_fs_open(dir.get()));
  // A read error leaves the source open: the next read tries again.
  EXPECT_EQ(pull_all(d.get(), 2), (Strings{"!Is a directory (os error 21)", "!Is a directory (os error 21)"}));
}

// The line sink puts a newline after each item, the last included, while the plain one joins items
// as they are. Numbers are written as display text. The row without items leaves an empty file, so
// driving a sink truncates even when nothing arrives.
TEST(Sinks, WriteStreamAndWriteLines) {
  const std::string path = temp_path("sink");
  struct Case {
    std::vector<Step> input;
    TaggedVal* (*make)(const TaggedVal*, const void*);
    std::string file;
  };
  const Case cases[] = {
      {{S("a"), S("b")}, kiv_stream_write_lines, "a\nb\n"},
      {{S("a"), S("b")}, kiv_stream_write, "ab"},
      {{I(1), I(2)}, kiv_stream_write_lines, "1\n2\n"},
      {{B(std::string("\x00\x01", 2))}, kiv_stream_write, std::string("\x00\x01", 2)},
      {{}, kiv_stream_write, ""},
  };
  for (const auto& c : cases) {
    // Old contents are put back for each row, so that leftovers or a file opened too early would
    // show.
    write_file(path, "old contents");
    OwnedVal src(script(c.input));
    OwnedVal p(str(path));
    OwnedVal sink(c.make(src.get(), p.get()));
    EXPECT_EQ(read_file(path), "old contents");  // inert until driven
    OwnedVal r(kiv_stream_drain(sink.get()));
    EXPECT_EQ(r.get(), nullptr);
    EXPECT_EQ(read_file(path), c.file);
  }
  std::remove(path.c_str());
}

TEST(Sinks, Failures) {
  const std::string path = temp_path("sink-fail");
  OwnedVal err(make_error_tagged("upstream gone"));
  OwnedVal p(str(path));
  // An error value in place of a stream is accepted here and reported only by the drain, after the
  // file has been opened.
  OwnedVal sink(kiv_stream_write(err.get(), p.get()));
  OwnedVal r(kiv_stream_drain(sink.get()));
  EXPECT_EQ(error_message(r.get()), "upstream gone");
  EXPECT_EQ(read_file(path), "");  // created, empty
  std::remove(path.c_str());

  auto probe = std::make_shared<Probe>();
  OwnedVal src(script({S("x")}, probe));
  OwnedVal nowhere(kiv_stream_write(src.get(), nullptr));
  OwnedVal failed(kiv_stream_drain(nowhere.get()));
  EXPECT_EQ(error_message(failed.get()), "No such file or directory (os error 2)");
  // The file is opened before the first pull, so a bad path uses up none of the source.
  EXPECT_EQ(probe->pulls, 0);

  OwnedVal src2(script({S("x")}));
  OwnedVal p2(str(path));
  // The file was removed above, so if it exists after the read, the read itself created it.
  OwnedVal pulled(kiv_stream_write(src2.get(), p2.get()));
  EXPECT_EQ(kiv_stream_read(pulled.get()), nullptr);
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0);  // reading a sink writes nothing
}

TEST(ReadOfOneGzipCsvFile, FilterThenForEndToEnd) {
  const std::string path = temp_path("people.csv.gz");
  std::string csv = "name,age\n";
  for (int i = 0; i < 5000; ++i) csv += "p" + std::to_string(i) + "," + std::to_string(i % 90) + "\n";
  write_file(path + ".plain", csv);
  // Needs the gzip command, which makes the compressed data independent of the runtime's own code.
  sh("gzip -c '" + path + ".plain' > '" + path + "'");
  Callback adult([](TaggedVal* rec, int32_t) {
    // Fields are looked up by the names in the first line, which itself is no record; otherwise
    // "age" would reach std::stoi and throw.
    const TaggedVal* age = kiv_map_get_bytes(payload_ptr<KivMap>(rec), reinterpret_cast<const uint8_t*>("age"), 3);
    return kiv_box_bool(std::stoi(std::string(string_view_of(payload_ptr<KivString>(age)))) >= 18);
  });
  int seen = 0;
  Callback count([&](TaggedVal*, int32_t ix) {
    // The index counts what passed the filter, 0, 1, 2 and so on, not the position in the file.
    EXPECT_EQ(ix, seen);
    ++seen;
    return static_cast<TaggedVal*>(nullptr);
  });
  {
    // The inner scope releases the stages and the open file before the paths are removed.
    OwnedVal p(str(path));
    OwnedVal file(kiv_fs_open(p.get()));
    OwnedVal plain(kiv_stream_gunzip(file.get()));
    OwnedVal records(kiv_stream_csv_records(plain.get(), 0));
    OwnedVal kept(kiv_stream_filter(records.get(), adult.fn()));
    OwnedVal r(kiv_stream_for(kept.get(), count.fn()));
    EXPECT_EQ(r.get(), nullptr);
  }
  // 5000 rows are 55 rounds of 90 with 72 kept in each, which is 3960, and a rest of 50 with 32
  // kept: 3992 in all.
  int expected = 0;
  for (int i = 0; i < 5000; ++i) expected += (i % 90) >= 18;
  EXPECT_EQ(seen, expected);
  std::remove(path.c_str());
  std::remove((path + ".plain").c_str());
}

}  // namespace
