/*
 * Feeds FrameDecoder raw bytes cut up in various ways and checks the frames that come out. Bytes
 * go in through feed(), and drain() then calls next() until it has nothing more to give. A bad
 * header yields a frame whose ok is false, after which decoding goes on with the bytes that
 * follow. The later tests use very long header input, to show that it is neither kept nor reported
 * more than once.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/jsonrpc/framing.hpp"

namespace kiv::lsp::jsonrpc {
namespace {

// Takes refused frames as well as good ones, so callers must look at ok. An unfinished frame stays
// in the decoder for a later feed.
std::vector<Frame> drain(FrameDecoder& d) {
  std::vector<Frame> out;
  while (auto f = d.next()) out.push_back(std::move(*f));
  return out;
}

TEST(FrameDecoder, BodyLengthCountsBytesOfMultiByteText) {
  // "é" is two bytes and the emoji four: the length is in bytes, not characters.
  std::string body = "{\"t\":\"\xC3\xA9\xF0\x9F\x98\x80\"}";
  // The body is 14 bytes but only 10 characters, so a length counted in characters would cut it
  // short and spoil the second frame too.
  std::string wire = encode_frame(body) + encode_frame("{}");
  // Feeding the same bytes split at every possible point gives the same frames.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    FrameDecoder d;
    d.feed(wire.substr(0, cut));
    // Draining between the two feeds makes the decoder stop and resume at the cut; otherwise it
    // would just see the whole input.
    auto frames = drain(d);
    d.feed(wire.substr(cut));
    for (auto& f : drain(d)) frames.push_back(std::move(f));
    ASSERT_EQ(frames.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(frames[0].body, body);
    EXPECT_EQ(frames[1].body, "{}");
  }
}

TEST(FrameDecoder, ByteByByteFeeding) {
  std::string wire = encode_frame("[1,2,3]");
  FrameDecoder d;
  std::vector<Frame> frames;
  for (char c : wire) {
    // The view points at the loop variable, which the next round overwrites, so the decoder has to
    // copy the bytes it keeps.
    d.feed(std::string_view(&c, 1));
    for (auto& f : drain(d)) frames.push_back(std::move(f));
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].body, "[1,2,3]");
  EXPECT_FALSE(d.has_partial_input());
}

TEST(FrameDecoder, HeaderVariants) {
  struct Case {
    const char* name;
    std::string wire;
    std::vector<std::pair<bool, std::string>> frames;
  };
  // "12a" must be refused whole, not read as 12. The oversized length is refused from its header
  // alone, with no body sent. A length of 0 is valid and gives a good frame with an empty body.
  std::vector<Case> cases = {
      {"content type header and any case",
       "content-length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}",
       {{true, "{}"}}},
      {"bare line feeds", "Content-Length: 2\n\n{}", {{true, "{}"}}},
      {"several in one read",
       "Content-Length: 1\r\n\r\n1Content-Length: 1\r\n\r\n2Content-Length: 1\r\n\r\n3",
       {{true, "1"}, {true, "2"}, {true, "3"}}},
      {"missing length, then a good frame",
       "Content-Type: x\r\n\r\nContent-Length: 2\r\n\r\n{}",
       {{false, ""}, {true, "{}"}}},
      {"non-numeric length", "Content-Length: 12a\r\n\r\nContent-Length: 1\r\n\r\n7", {{false, ""}, {true, "7"}}},
      {"length beyond the limit", "Content-Length: 99999999999\r\n\r\n", {{false, ""}}},
      {"empty body", "Content-Length: 0\r\n\r\n", {{true, ""}}},
  };
  for (auto& c : cases) {
    FrameDecoder d;
    d.feed(c.wire);
    auto frames = drain(d);
    ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].ok, c.frames[i].first) << c.name;
      EXPECT_EQ(frames[i].body, c.frames[i].second) << c.name;
    }
  }
}

TEST(FrameDecoder, IncompleteBodyWaits) {
  FrameDecoder d;
  // Ten bytes are promised and five sent, so next() has to hold back until the rest arrives.
  d.feed("Content-Length: 10\r\n\r\n12345");
  EXPECT_FALSE(d.next());
  d.feed("67890");
  auto f = d.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->body, "1234567890");
}

// A header line past the bound is refused once, whether it comes in one piece
// or many; its bytes are dropped up to its line feed and the next frame reads.
TEST(FrameDecoder, OverlongHeaderLineIsRefusedAndDropped) {
  // One byte past the bound, the shortest line that must be refused.
  std::string garbage(max_header_line + 1, 'a');
  std::string wire = "Content-Length: 2\r\n" + garbage + "\r\n" + encode_frame("{}");
  for (std::size_t piece : {wire.size(), std::size_t{4096}, std::size_t{7}}) {
    FrameDecoder d;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      // substr stops at the end of the wire, so the last piece may be shorter.
      d.feed(std::string_view(wire).substr(at, piece));
      for (auto& f : drain(d)) frames.push_back(std::move(f));
    }
    ASSERT_EQ(frames.size(), 2u) << "pieces of " << piece;
    EXPECT_FALSE(frames[0].ok);
    EXPECT_TRUE(frames[1].ok);
    EXPECT_EQ(frames[1].body, "{}");
  }
}

TEST(FrameDecoder, EndlessHeaderBytesAreNotKept) {
  FrameDecoder d;
  std::string chunk(1 << 16, 'x');
  std::size_t refused = 0;
  // 64 chunks of 65536 bytes make 4 MiB without a single line feed.
  for (int i = 0; i < 64; ++i) {
    d.feed(chunk);
    for (auto& f : drain(d)) refused += !f.ok;
  }
  EXPECT_EQ(refused, 1u);
  EXPECT_FALSE(d.has_partial_input()) << "4 MiB of one line are dropped, not buffered";
  // The line feed ends the line being dropped, so the frame right after it is read normally.
  d.feed("\n" + encode_frame("[]"));
  auto frames = drain(d);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].body, "[]");
}

TEST(FrameDecoder, ManyShortHeaderLinesAreReadOnce) {
  std::string wire;
  // About 349,000 bytes of header, fed five at a time in nearly 70,000 steps. A decoder that
  // searched the header from its start at each step would do quadratic work; no time is checked,
  // so that would show as a slow run.
  for (int i = 0; i < 20000; ++i) wire += "X-Padding: " + std::to_string(i) + "\r\n";
  wire += "Content-Length: 1\r\n\r\n7";
  FrameDecoder d;
  std::vector<Frame> frames;
  for (std::size_t at = 0; at < wire.size(); at += 5) {
    d.feed(std::string_view(wire).substr(at, 5));
    for (auto& f : drain(d)) frames.push_back(std::move(f));
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].body, "7");
}

}  // namespace
}  // namespace kiv::lsp::jsonrpc
