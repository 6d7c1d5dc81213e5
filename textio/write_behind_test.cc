#include "textio/write_behind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/failure.h"

namespace linesubst {
namespace {

// Keeps every write as it came, and fails the one numbered `fail_at`.
class RecordingSink : public ByteSink {
 public:
  explicit RecordingSink(int fail_at = -1) : fail_at_(fail_at) {}
  void Write(std::string_view bytes) override {
    if (static_cast<int>(writes.size()) == fail_at_) Raise<EWriteError>(u"Stream write error");
    writes.emplace_back(bytes);
  }
  std::string All() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  std::vector<std::string> writes;

 private:
  int fail_at_;
};

std::string Text(size_t n) {
  std::string text;
  for (size_t k = 0; k < n; ++k) text += static_cast<char>('a' + k * 7 % 26);
  return text;
}

TEST(WriteBehind, EveryByteInOrder) {
  // Each piece is written when positive and handed over as a block when
  // negative; handed blocks reuse the memory that came back, when it is big
  // enough.
  struct Case {
    size_t buffer;
    std::vector<int> pieces;
  };
  const Case cases[] = {
      {4, {1, 1, 1, 1, 1}}, {4, {4, 4}},         {4, {9}},           {4, {3, 0, 6, 2}},
      {1, {5, 1}},          {64, {1000, 7}},     {64, {}},           {5, {5}},
      {4, {-3, -5, -2}},    {4, {3, -2, 1, -6}}, {4, {2, -1, 9, 2}}, {8, {-8, 3, -8, -8, 5}},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    std::string expected;
    {
      WriteBehind behind(&sink, c.buffer);
      ByteBlock block;
      size_t at = 0;
      for (int piece : c.pieces) {
        const size_t n = static_cast<size_t>(piece < 0 ? -piece : piece);
        const std::string bytes = Text(at + n).substr(at);
        if (piece >= 0) {
          behind.Write(bytes);
        } else {
          if (block.capacity < n) {
            block.data.reset(new char[n]);
            block.capacity = n;
          }
          bytes.copy(block.data.get(), n);
          block.size = n;
          behind.Hand(&block);
          EXPECT_EQ(block.size, 0u);
        }
        expected += bytes;
        at += n;
      }
      behind.Finish();
    }
    std::string label = "buffer " + std::to_string(c.buffer) + ", pieces";
    for (int piece : c.pieces) label += " " + std::to_string(piece);
    EXPECT_EQ(sink.All(), expected) << label;
  }
}

TEST(WriteBehind, RaisesTheSinksFailureAndWritesNothingAfterIt) {
  for (int fail_at : {0, 1, 3}) {
    RecordingSink sink(fail_at);
    WriteBehind behind(&sink, 8);
    bool raised = false;
    try {
      for (int k = 0; k < 10; ++k) behind.Write(Text(8));
      behind.Finish();
    } catch (const EWriteError& e) {
      raised = true;
      EXPECT_EQ(e.Message(), u"Stream write error");
    }
    EXPECT_TRUE(raised) << "failing write " << fail_at;
    EXPECT_EQ(sink.writes.size(), static_cast<size_t>(fail_at)) << "failing write " << fail_at;
    // Raised again, not swallowed, when asked once more.
    EXPECT_THROW(behind.Finish(), EWriteError) << "failing write " << fail_at;
  }
}

TEST(WriteBehind, CanBeAbandonedWithBytesInFlight) {
  RecordingSink sink;
  {
    WriteBehind behind(&sink, 2);
    behind.Write(Text(101));
  }
  // Whatever was written is a start of what was given.
  EXPECT_EQ(sink.All(), Text(101).substr(0, sink.All().size()));
}

}  // namespace
}  // namespace linesubst
