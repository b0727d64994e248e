#include "outbound/line_rewrite.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fake_host.h"
#include "memory_io.h"

namespace {

std::string copy_text(const std::string& in, std::size_t max_read) {
  std::string out;
  MemorySource source(in, max_read);
  MemorySink sink(out);
  TextReader reader(&source);
  TextWriter writer(&sink);
  HostStatus cause;
  // A failed copy is reported here, but the text written so far is still returned, so the caller's
  // comparison shows how far it came.
  EXPECT_EQ(copy_flow_text(reader, writer, cause), CopyResult::ok);
  return out;
}

// Both copies, the plain one and the one that keeps the sent lines for the
// log, give want from in, whatever the reads return at a time; sent is
// "<lines written before>:<text>|" for each line left out.
void expect_both_copies(const std::string& in, const std::string& want,
                        const std::string& sent_want) {
  for (std::size_t max_read : {0, 1, 2, 3, 17, 64}) {
    SCOPED_TRACE(max_read);
    EXPECT_EQ(copy_text(in, max_read), want);
    std::string out;
    MemorySource source(in, max_read);
    MemorySink sink(out);
    TextReader reader(&source);
    TextWriter writer(&sink);
    HostStatus cause;
    SentLines sent;
    EXPECT_EQ(copy_flow_text(reader, writer, cause, nullptr, &sent), CopyResult::ok);
    EXPECT_EQ(out, want);
    std::string got;
    for (const SentLines::Line& l : sent.lines) got += std::to_string(l.after) + ":" + l.text + "|";
    EXPECT_EQ(got, sent_want);
    // A copy with TRANSLATE lines goes a line at a time: where no line
    // matches, it writes what the plain copy writes.
    FakeHost host;
    TranslateTable table;
    table.add("Z:\\NONE", "/x");
    PathTranslation shared(host, table, "/C/BT");
    LineTranslator translator(shared);
    std::string translated;
    MemorySource again(in, max_read);
    MemorySink translated_sink(translated);
    TextReader reader2(&again);
    TextWriter writer2(&translated_sink);
    SentLines sent2;
    EXPECT_EQ(copy_flow_text(reader2, writer2, cause, nullptr, &sent2, &translator),
              CopyResult::ok);
    EXPECT_EQ(translated, want);
    std::string got2;
    for (const SentLines::Line& l : sent2.lines)
      got2 += std::to_string(l.after) + ":" + l.text + "|";
    EXPECT_EQ(got2, sent_want);
  }
}

}  // namespace

TEST(LineRewrite, CopiesLinesWithTheRewrite) {
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"hash and caret", "#C:\\FILES\\A.ZIP\n^C:\\FILES\\B.ZIP\n",
       "~C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\r\n"},
      {"only the first character", "##X\nA#B\n#\n\n#", "~#X\r\nA#B\r\n~\r\n\r\n~"},
      {"empty", "", ""},
      {"no last line feed", "a\nb", "a\r\nb"},
      {"CR LF and LF", "a\r\nb\nc\r\n", "a\r\nb\r\nc\r\n"},
      {"CR before the hash", "\r#a\n", "~a\r\n"},
      {"0x1A mid-line", "a\n#b\x1a#c\n", "a\r\n~b#c\r\n"},
      {"0x1A first", "\x1a" "abc", "abc"},
      {"lone CRs", "a\rb\r", "ab"},
      {"line feeds at block edges",
       "#123456789012345\n#23456789012345\n\n\n#x\n" + std::string(40, 'y') + "\n#",
       "~123456789012345\r\n~23456789012345\r\n\r\n\r\n~x\r\n" + std::string(40, 'y') +
           "\r\n~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t max_read : {0, 1, 2, 3, 17}) EXPECT_EQ(copy_text(c.in, max_read), c.want);
  }
}

TEST(LineRewrite, LongLinesStayWhole) {
  // A line of 100000 characters with a hash at offset 383, which is inside the line and must be
  // left alone.
  std::string line = "^" + std::string(382, 'a') + "#" + std::string(99616, 'b');
  EXPECT_EQ(copy_text(line + "\n#x\n", 0), line + "\r\n~x\r\n");
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "#C:\\FILES\\A.ZIP\n";
  std::string want;
  for (int i = 0; i < 100000; ++i) want += "~C:\\FILES\\A.ZIP\r\n";
  EXPECT_EQ(copy_text(many, 0), want);
  // Reads of 1000 bytes bring the line in a hundred pieces, and its line feed starts the next
  // read.
  EXPECT_EQ(copy_text(line + "\n#x\n", 1000), line + "\r\n~x\r\n");
}

TEST(LineRewrite, LinesOfEveryLengthAcrossTheBlocks) {
  std::string in, want;
  for (int len = 0; len < 300; ++len) {
    std::string body(static_cast<std::size_t>(len), static_cast<char>('a' + len % 26));
    std::string mark = len % 7 == 0 ? "##" : len % 3 == 0 ? "#" : "";
    in += mark + body + "\n";
    // Changed after the input has been built, so the tilde goes into the expected text alone. For
    // "##" the second hash stays.
    if (!mark.empty()) mark[0] = '~';
    want += mark + body + "\r\n";
  }
  EXPECT_EQ(copy_text(in, 0), want);
  EXPECT_EQ(copy_text(in, 77), want);
  // The same with CR LF and stray carriage returns.
  std::string crlf;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n') crlf += '\r';
    // These returns can fall at the start of a line, inside it or before its line feed; in each
    // place they must leave no trace.
    if (i % 97 == 0) crlf += "\r\r";
    crlf += in[i];
  }
  EXPECT_EQ(copy_text(crlf, 0), want);
  EXPECT_EQ(copy_text(crlf, 100), want);
}

// A 0x1A ends no list: it is dropped where it stands, as a carriage return
// is, before the line's first byte decides whether it is rewritten or left
// out as sent. Both copies, with and without the sent lines kept, agree.
TEST(LineRewrite, A0x1AIsDroppedWhereItStands) {
  const std::string long_a(90, 'a'), long_b(70, 'b');
  struct Case {
    const char* name;
    std::string in, want, sent;  // sent: "<lines written before>:<text>|" each
  } cases[] = {
      {"alone", "\x1a", "", ""},
      {"at the end, as DOS padding", "#a\r\n\x1a", "~a\r\n", ""},
      {"a line holding only it is an empty line", "a\n\x1a\nb\n", "a\r\n\r\nb\r\n", ""},
      {"mid-line", "ab\x1a" "cd\n", "abcd\r\n", ""},
      {"before a hash", "x\n\x1a#a\n", "x\r\n~a\r\n", ""},
      {"before a tilde: a sent line", "x\n\x1a~s\ny\n", "x\r\ny\r\n", "1:~s\n|"},
      {"several, among carriage returns", "\r\x1a\x1a\r##a\x1a\r\n", "~#a\r\n", ""},
      {"an old list appended to",
       "^/ftn/out/00000001.pkt\r\n\x1a^/ftn/out/00000002.pkt\n^/ftn/out/00000003.pkt\n",
       "^/ftn/out/00000001.pkt\r\n^/ftn/out/00000002.pkt\r\n^/ftn/out/00000003.pkt\r\n", ""},
      {"long lines, with and without carriage returns",
       long_a + "\x1a" + long_a + "\n\x1a#" + long_b + "\r\n\x1a~" + long_b + "\x1a\n" + long_a +
           "\x1a\n",
       long_a + long_a + "\r\n~" + long_b + "\r\n" + long_a + "\r\n",
       "2:~" + long_b + "\n|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_both_copies(c.in, c.want, c.sent);
  }
}

// A line whose first byte is "~" was sent by the old mailer and is left
// out; a "#" made "~" is not. The copy that keeps what it leaves out for
// the log writes the same text, and says where each line stood.
TEST(LineRewrite, LinesTheOldMailerSentAreLeftOut) {
  struct Case {
    const char* name;
    std::string in, want, sent;  // sent: "<lines written before>:<text>|" each
  } cases[] = {
      {"one sent among others", "#a\n~b\n^c\n", "~a\r\n^c\r\n", "1:~b\n|"},
      {"only sent lines", "~a\n~b", "", "0:~a\n|0:~b|"},
      {"a sent last line without a line feed", "a\n~b", "a\r\n", "1:~b|"},
      {"a tilde elsewhere stays", "a~\n #~\n", "a~\r\n #~\r\n", ""},
      {"after a dropped carriage return", "\r~a\nb\r\n", "b\r\n", "0:~a\n|"},
      {"an empty line is no sent line", "\n~\n\n", "\r\n\r\n", "1:~\n|"},
      {"long lines, sent and not, across the blocks",
       "~" + std::string(200, 's') + "\n" + std::string(150, 'k') + "\n~" +
           std::string(70, 't') + "\n#" + std::string(90, 'h') + "\n",
       std::string(150, 'k') + "\r\n~" + std::string(90, 'h') + "\r\n",
       "0:~" + std::string(200, 's') + "\n|1:~" + std::string(70, 't') + "\n|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_both_copies(c.in, c.want, c.sent);
  }
}

// The copy tells whether a line names a file under the root wherever the
// line falls: at a chunk's edge, its mark in one chunk and its text in the
// next, or amid text enough to be tested sixteen bytes at a time.
TEST(LineRewrite, TellsWhetherALineNamesAFileUnderTheRoot) {
  const std::string long_root = "/var/spool/ftn/mailers/binkley";  // longer than 16
  struct Case {
    std::string root, line;
    bool found;
  } cases[] = {
      {"C:\\BT", "#C:\\BT\\OUTBOUND\\7F3E0001.PKT", true},
      {"C:\\BT", "^c:/bT/x", true},
      {"C:\\BT", "C:\\BT\\", true},
      {"C:\\BT", "C:\\BT", false},
      {"C:\\BT", "C:\\BTX\\y", false},
      {"C:\\BT", "##C:\\BT\\y", false},
      {"C:\\BT", "#C:\\FILES\\OUT\\A.ZIP", false},
      {long_root, "^" + long_root + "/outbound/x.pkt", true},
      {long_root, "^/VAR\\SPOOL\\FTN\\MAILERS\\BINKLEY\\x", true},
      {long_root, "^" + long_root + "x/outbound/x.pkt", false},
      {long_root, "^" + long_root, false},
      {long_root, "^" + long_root.substr(0, 20) + "Z" + long_root.substr(21) + "/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + c.line);
    // Alone, last without a line feed, and amid other lines.
    for (const std::string& in :
         {c.line + "\n", "#C:\\FILES\\A.ZIP\n" + c.line,
          std::string(40, 'x') + "\n" + c.line + "\r\n" + std::string(40, 'y') + "\n"}) {
      for (std::size_t max_read : {0, 1, 2, 3, 5, 17}) {
        SCOPED_TRACE(max_read);
        std::string out;
        MemorySource source(in, max_read);
        MemorySink sink(out);
        TextReader reader(&source);
        TextWriter writer(&sink);
        HostStatus cause;
        // One object serves both copies below, so the second copy has to clear what the first one
        // found.
        RootLineTest lines(c.root);
        EXPECT_EQ(copy_flow_text(reader, writer, cause, &lines), CopyResult::ok);
        EXPECT_EQ(lines.found(), c.found);
        // The same test tells nothing of the next list before it is read.
        MemorySource empty("x\n");
        // The source named empty holds one line outside the root; after a case that was found, the
        // answer must go back to false.
        TextReader reader2(&empty);
        EXPECT_EQ(copy_flow_text(reader2, writer, cause, &lines), CopyResult::ok);
        EXPECT_FALSE(lines.found());
      }
    }
  }
}

namespace {

// Delivers "#ab" on the first read and fails with EIO from the second on, so the error comes when
// part of a line is already in hand.
class FailingSource : public ByteSource {
 public:
  HostStatus read(char* buf, std::size_t cap, std::size_t& got) override {
    if (calls_++ > 0) return HostStatus(HostStatus::other_error, EIO);
    got = std::min<std::size_t>(cap, 3);
    std::memcpy(buf, "#ab", got);
    return HostStatus::ok;
  }

 private:
  int calls_ = 0;
};

class FullSink : public ByteSink {
 public:
  HostStatus write(const char*, std::size_t) override {
    return HostStatus(HostStatus::other_error, ENOSPC);
  }
  HostStatus close() override { return HostStatus::ok; }
};

}  // namespace

TEST(LineRewrite, ReportsWhichSideFailedAndWhy) {
  std::string out;
  MemorySink sink(out);
  FailingSource failing;
  TextReader reader(&failing);
  TextWriter writer(&sink);
  HostStatus cause;
  // No flush is called between this copy and the look at out, so the copy itself must bring its
  // text to the sink even when reading fails.
  EXPECT_EQ(copy_flow_text(reader, writer, cause), CopyResult::read_error);
  EXPECT_EQ(cause.error, EIO);
  EXPECT_EQ(out, "~ab");  // what was read is still written, for the diagnostic echo
  MemorySource source("#a\n");
  FullSink full;
  TextReader reader2(&source);
  TextWriter writer2(&full);
  // The source is sound here, so the error can come from the sink alone. cause still holds EIO
  // from the first copy and must be overwritten.
  EXPECT_EQ(copy_flow_text(reader2, writer2, cause), CopyResult::write_error);
  EXPECT_EQ(cause.error, ENOSPC);
}
