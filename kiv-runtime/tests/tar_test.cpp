/*
 * Runs tar archives, cut into chunks, through the runtime's tar readers and compares the results
 * with GNU tar's listing, the source files or hand-built headers. The manifest reader yields
 * metadata, the files reader adds the data, the entries reader hands out entries whose body is
 * fetched on request, and untar calls back for each entry. The tests pull until the outcome is no
 * longer an item and own every item they pull. All readers share one forward pass over the source,
 * so an entry's body is valid just until the next entry is pulled.
 */
#include <cstring>
#include <map>

#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

using Strings = std::vector<std::string>;

// Cuts the data into steps of the given size, the last one shorter: 1024 bytes at size 1000 give
// 1000 and 24. Empty data gives a script without steps.
TaggedVal* bytes_stream(const std::string& data, size_t size = 65536) {
  std::vector<Step> steps;
  for (size_t at = 0; at < data.size(); at += size) steps.push_back(B(data.substr(at, size)));
  return script(steps);
}

std::string field(const TaggedVal* map, const char* key) {
  const TaggedVal* v = kiv_map_get_bytes(payload_ptr<KivMap>(map), reinterpret_cast<const uint8_t*>(key), strlen(key));
  // A missing key gets a marker of its own, so it cannot be mistaken for an empty value.
  return v ? show(v) : "<absent>";
}

// "name size typeflag isDir" of a metadata or file object.
std::string meta_line(const TaggedVal* m) {
  return field(m, "name") + " " + field(m, "size") + " " + field(m, "typeflag") + " " + field(m, "isDir");
}

// An archive written by GNU tar: a directory, an empty file, a long name,
// a 70,000-byte file and a 513-byte file.
struct Archive {
  std::string dir = temp_path("tar-src");
  std::string tarball = temp_path("archive.tar");
  // At 124 characters the name exceeds the 100 byte name field of a header, which forces a
  // long-name entry.
  std::string long_name = std::string(120, 'n') + ".txt";
  std::string data;
  Archive() {
    sh("rm -rf '" + dir + "' && mkdir -p '" + dir + "/d/sub'");
    write_file(dir + "/d/empty", "");
    write_file(dir + "/d/sub/" + long_name, "long");
    // The size is above 65,536, so reading this body takes a full chunk and a rest of 4,464 bytes.
    std::string big(70000, 'b');
    // Varied letters at every seventh byte make lost or swapped pieces visible, which a uniform
    // fill would hide.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    write_file(dir + "/d/big", big);
    // One byte over a 512 byte block, so the reader has to skip 511 bytes of padding to find the
    // next header.
    write_file(dir + "/d/odd", std::string(513, 'o'));
    // The format is fixed because other tar formats store long names differently, and sorting
    // makes the entry order predictable. Changing directory first keeps the names relative,
    // starting with "d/".
    sh("cd '" + dir + "' && tar --format=gnu --sort=name -cf '" + tarball + "' d");
    data = read_file(tarball);
  }
  ~Archive() { sh("rm -rf '" + dir + "' '" + tarball + "'"); }
  // GNU tar's own listing, as "name size".
  Strings listing() const {
    Strings out;
    std::string text = sh("tar -tvf '" + tarball + "'");
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      // Without a final newline the count becomes huge, and substr limits it to the end of the
      // text.
      std::string line = text.substr(at, nl - at);
      at = nl == std::string::npos ? text.size() : nl + 1;
      // perms owner size date time name
      std::vector<std::string> cols;
      size_t p = 0;
      // Columns are separated by runs of spaces. Just five are split off, so the name is whatever
      // remains and may itself contain spaces.
      for (int i = 0; i < 5; ++i) {
        while (line[p] == ' ') ++p;
        size_t e = line.find(' ', p);
        cols.push_back(line.substr(p, e - p));
        p = e;
      }
      while (line[p] == ' ') ++p;
      out.push_back(line.substr(p) + " " + cols[2]);
    }
    return out;
  }
};

TEST(Tar, ManifestAndFilesMatchGnuTar) {
  Archive a;
  // GNU tar writes a long name as a ././@LongLink entry (typeflag L) that
  // our reader hands on as an ordinary entry; leave those out to compare.
  Strings ours;
  // 1000 is no multiple of 512, so headers straddle chunks: the second block, bytes 512 to 1023,
  // is already split across two.
  OwnedVal src(bytes_stream(a.data, 1000));
  OwnedVal manifest(kiv_stream_manifest(src.get()));
  StreamBox* box = stream_box_of(manifest.get());
  for (ReadOutcome o = pull_tagged(box); o.is_item(); o = pull_tagged(box)) {
    if (field(o.item, "typeflag") != "L") ours.push_back(field(o.item, "name") + " " + field(o.item, "size"));
    kiv_tagged_release(o.item);
  }
  Strings theirs = a.listing();
  // This must stop the test on a mismatch, since the loop below indexes both lists with one
  // counter.
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i].find("nnnn") != std::string::npos) continue;  // the name is cut to 100 bytes in its header
    EXPECT_EQ(ours[i], theirs[i]);
  }

  // Another chunk size moves the splits to other places in headers and bodies.
  OwnedVal src2(bytes_stream(a.data, 777));
  OwnedVal files(kiv_stream_files(src2.get()));
  StreamBox* fbox = stream_box_of(files.get());
  std::map<std::string, std::string> bodies;
  for (ReadOutcome o = pull_tagged(fbox); o.is_item(); o = pull_tagged(fbox)) {
    std::string body;
    const TaggedVal* d = kiv_map_get_bytes(payload_ptr<KivMap>(o.item), reinterpret_cast<const uint8_t*>("data"), 4);
    append_item_line_bytes(body, d);
    bodies[field(o.item, "name")] = body;
    kiv_tagged_release(o.item);
  }
  EXPECT_EQ(bodies["d/big"], read_file(a.dir + "/d/big"));
  EXPECT_EQ(bodies["d/odd"], std::string(513, 'o'));
  EXPECT_EQ(bodies["d/empty"], "");
  // The body of the long-name entry is the full path: 6 bytes for "d/sub/" and then the name.
  // Cutting there leaves out the terminator that follows.
  EXPECT_EQ(bodies["././@LongLink"].substr(0, a.long_name.size() + 6), "d/sub/" + a.long_name);
}

TEST(Tar, EntriesAndBodiesExpireWhenTheArchiveAdvances) {
  Archive a;
  OwnedVal src(bytes_stream(a.data));
  OwnedVal entries(kiv_stream_tar_entries(src.get()));
  StreamBox* box = stream_box_of(entries.get());
  // Keeps entries alive after the reader has moved on, so that their headers and bodies can be
  // asked for late.
  std::vector<OwnedVal> held;
  std::map<std::string, std::string> bodies;
  const std::string expired = "!tar entry expired: archive advanced past this entry";
  for (ReadOutcome o = pull_tagged(box); o.is_item(); o = pull_tagged(box)) {
    KivMap* header = kiv_tar_header(o.item);
    // This box on the stack merely lends the map to the lookup and owns nothing, so the map is
    // released separately, after the name has been copied out.
    TaggedVal header_box{KIV_TAG_MAP, {}, ptr_payload(header)};
    std::string name = field(&header_box, "name");
    kiv_map_release(header);
    if (name == "d/big") {
      OwnedVal body(kiv_tar_body(o.item));
      OwnedVal second(kiv_tar_body(o.item));
      // Asking for the body claims it: the second request fails even though nothing has been read
      // from the first.
      EXPECT_EQ(pull_all(second.get()), Strings{"!tar entry body already read"});
      // Read half, then advance: the rest is skipped, the body expires.
      OwnedVal first_chunk(kiv_stream_read(body.get()));
      EXPECT_EQ(payload_ptr<ArrayHeader>(first_chunk.get())->length, 65536u);
      // The entry is stored before the next pull because it is still used below, and from here on
      // the vector owns it.
      held.emplace_back(o.item);
      ReadOutcome next = pull_tagged(box);
      ASSERT_TRUE(next.is_item());
      // Two pulls show that the error repeats on an expired body and does not turn into a normal
      // end.
      EXPECT_EQ(pull_all(body.get(), 2), (Strings{expired, expired}));
      OwnedVal late(kiv_tar_body(o.item));
      EXPECT_EQ(pull_all(late.get()), Strings{"!tar entry expired: archive advanced past this entry"});
      // The pull above already consumed the following entry. Carrying on with it here keeps the
      // loop from skipping it.
      o = next;
      KivMap* h = kiv_tar_header(o.item);
      TaggedVal hb{KIV_TAG_MAP, {}, ptr_payload(h)};
      name = field(&hb, "name");
      kiv_map_release(h);
    }
    OwnedVal body(kiv_tar_body(o.item));
    bodies[name] = pull_bytes(body.get());
    held.emplace_back(o.item);
  }
  EXPECT_EQ(bodies["d/odd"], std::string(513, 'o'));
  // No body was recorded for this entry, since the name was replaced by that of its successor
  // before the store.
  EXPECT_EQ(bodies.count("d/big"), 0u);
  // Headers stay readable after their entries expired.
  KivMap* h = kiv_tar_header(held.front().get());
  TaggedVal hb{KIV_TAG_MAP, {}, ptr_payload(h)};
  EXPECT_EQ(meta_line(&hb), "d/ 0 5 true");
  kiv_map_release(h);
}

TEST(Tar, UntarVisitsEveryEntryWithItsBody) {
  Archive a;
  std::vector<std::string> seen;
  Callback visit([&](TaggedVal* meta, TaggedVal* body, int32_t ix) {
    seen.push_back(std::to_string(ix) + ":" + field(meta, "name"));
    if (field(meta, "name") == "d/big") {
      OwnedVal chunk(kiv_stream_read(body));
      EXPECT_EQ(payload_ptr<ArrayHeader>(chunk.get())->length, 65536u);
      OwnedVal rest(kiv_stream_read(body));
      // 65,536 + 4,464 = 70,000, so the next read has nothing left and returns null as the end.
      EXPECT_EQ(payload_ptr<ArrayHeader>(rest.get())->length, 4464u);
      EXPECT_EQ(kiv_stream_read(body), nullptr);
    }
    if (field(meta, "name") == "d/empty") {
      EXPECT_EQ(kiv_stream_read(body), nullptr);
    }
    // The visitor's return value is dropped, even an error: the walk goes on to the last entry and
    // untar still returns null.
    return make_error_tagged("ignored");
  });
  OwnedVal src(bytes_stream(a.data));
  OwnedVal r(kiv_stream_untar(src.get(), visit.fn()));
  EXPECT_EQ(r.get(), nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "0:d/");
  // GNU tar folds the long-name entry into the file it names, while the visitor is called for
  // both.
  EXPECT_EQ(seen.size(), a.listing().size() + 1);  // plus the long-name entry
}

TEST(Tar, HeaderFieldsAndShortArchives) {
  // Builds a zeroed 512 byte header with the name at 0, size at 124, type at 156 and prefix at
  // 345. The checksum stays zero, and the cases expect such headers to be read all the same.
  auto block = [](std::string name, std::string size, char type, std::string prefix = "") {
    std::string b(512, '\0');
    b.replace(0, name.size(), name);
    b.replace(124, size.size(), size);
    b[156] = type;
    b.replace(345, prefix.size(), prefix);
    return b;
  };
  struct Case {
    std::string archive;
    Strings expected;
  };
  // Sizes are octal: 1750 is 512 + 448 + 40 = 1000. Blank or negative text counts as 0, and a zero
  // type byte reads as "0". The type decides isDir, not a trailing slash. A prefix is joined to
  // the name with a slash. A zero block or fewer than 512 bytes yield no entry.
  const Case cases[] = {
      {block("file", "00000001750", '0', "dir") + std::string(1024, 'x'), {"dir/file 1000 0 false"}},
      {block("f", "00000001750 ", '\0'), {"f 1000 0 false"}},
      {block("f", "           ", '0'), {"f 0 0 false"}},
      {block("f", "-1", '0'), {"f 0 0 false"}},
      {block("x/", "0", '0'), {"x/ 0 0 false"}},
      {block("d", "0", '5'), {"d 0 5 true"}},
      {std::string(1024, '\0'), {}},
      {std::string(100, 'a'), {}},
      {block(std::string(100, 'n'), "0", '0', std::string(155, 'p')),
       {std::string(155, 'p') + "/" + std::string(100, 'n') + " 0 0 false"}},
  };
  for (const auto& c : cases) {
    OwnedVal src(bytes_stream(c.archive));
    OwnedVal m(kiv_stream_manifest(src.get()));
    Strings got;
    StreamBox* box = stream_box_of(m.get());
    for (ReadOutcome o = pull_tagged(box); o.is_item(); o = pull_tagged(box)) {
      got.push_back(meta_line(o.item));
      kiv_tagged_release(o.item);
    }
    EXPECT_EQ(got, c.expected);
  }
  // A body cut short comes out short from files, then the end.
  std::string cut = block("f", "12", '0') + "abc";
  OwnedVal src(bytes_stream(cut));
  OwnedVal f(kiv_stream_files(src.get()));
  StreamBox* box = stream_box_of(f.get());
  ReadOutcome o = pull_tagged(box);
  ASSERT_TRUE(o.is_item());
  EXPECT_EQ(field(o.item, "data"), "[97, 98, 99]");
  kiv_tagged_release(o.item);
  EXPECT_TRUE(pull_tagged(box).is_end());
}

// Names come through as the archive holds them (they are data); a link
// entry also gives its target, whichever reader is used.
TEST(Tar, NamesAsWrittenAndLinkTargets) {
  auto block = [](std::string name, char type, std::string link = "") {
    std::string b(512, '\0');
    b.replace(0, name.size(), name);
    // With size 0 there is no body, so the next header can follow at once.
    b.replace(124, 1, "0");
    b[156] = type;
    b.replace(157, link.size(), link);
    return b;
  };
  // The archive has no closing zero blocks; running out of data at a header boundary is a normal
  // end. The last entry fills the link field of a regular file, where it must not be reported.
  const std::string archive = block("../up", '0') + block("/abs", '0') + block("a/../../x", '0') +
                              block("soft", '2', "../../etc/passwd") + block("hard", '1', "a/b") +
                              block("plain", '0', "ignored");
  const Strings expected = {"../up <absent>",        "/abs <absent>", "a/../../x <absent>",
                            "soft ../../etc/passwd", "hard a/b",      "plain <absent>"};
  auto line = [](const TaggedVal* m) { return field(m, "name") + " " + field(m, "linkname"); };
  // Both readers have the same signature, so one loop can run them over the same bytes.
  for (auto reader : {kiv_stream_manifest, kiv_stream_files}) {
    OwnedVal src(bytes_stream(archive));
    OwnedVal m(reader(src.get()));
    Strings got;
    StreamBox* box = stream_box_of(m.get());
    for (ReadOutcome o = pull_tagged(box); o.is_item(); o = pull_tagged(box)) {
      got.push_back(line(o.item));
      kiv_tagged_release(o.item);
    }
    EXPECT_EQ(got, expected);
  }
  OwnedVal src(bytes_stream(archive));
  OwnedVal entries(kiv_stream_tar_entries(src.get()));
  Strings got;
  StreamBox* box = stream_box_of(entries.get());
  for (ReadOutcome o = pull_tagged(box); o.is_item(); o = pull_tagged(box)) {
    // Boxing the map lets the wrapper release it together with its box.
    OwnedVal header(kiv_box_map(kiv_tar_header(o.item)));
    got.push_back(line(header.get()));
    kiv_tagged_release(o.item);
  }
  EXPECT_EQ(got, expected);
}

TEST(Tar, BodyArgumentErrors) {
  OwnedVal a(kiv_tar_body(nullptr));
  EXPECT_EQ(pull_all(a.get()), Strings{"!kiv_tar_body: null entry"});
  OwnedVal n(i32(1));
  OwnedVal b(kiv_tar_body(n.get()));
  EXPECT_EQ(pull_all(b.get()), Strings{"!kiv_tar_body: not a TarEntry"});
  // The header call has no way to report an error, so a value that is no entry gives an empty map,
  // which the caller must still release.
  KivMap* empty = kiv_tar_header(n.get());
  EXPECT_EQ(empty->len, 0u);
  kiv_map_release(empty);
  // An error passed as the source comes through with its message unchanged: as an item from the
  // entries reader, as the return value from untar.
  OwnedVal err(make_error_tagged("no archive"));
  OwnedVal e(kiv_stream_tar_entries(err.get()));
  EXPECT_EQ(pull_all(e.get()), Strings{"!no archive"});
  Callback never([](TaggedVal*, TaggedVal*, int32_t) -> TaggedVal* { return nullptr; });
  OwnedVal u(kiv_stream_untar(err.get(), never.fn()));
  EXPECT_EQ(error_message(u.get()), "no archive");
  // The visitor must not run when there is no archive to walk.
  EXPECT_EQ(never.calls(), 0);
}

}  // namespace
