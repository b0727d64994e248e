/*
 * Tests the copy of a hold flow file at two levels. The first tests run copy_flow_text between
 * strings, with and without an echo, and compare the bytes. The fixture's tests send whole files
 * through transfer_hold_file on the fake host and check the result code, the published name, the
 * console text and the log. A TransferState lives as long as one test, so a second send in that
 * test can find its output name already used.
 */
#include "outbound/hold_transfer.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "run/run_settings.h"

namespace {

// Marks where the calls fall: "<" for a line begun and "|" for a last line without a line feed.
// The line feeds in seen come through text().
class RecordingEcho : public LineEcho {
 public:
  std::string seen;
  void begin_line() override { seen += "<"; }
  void text(std::string_view piece) override { seen.append(piece); }
  void end_unterminated() override { seen += "|"; }
};

// The copy with or without an echo: the two take different paths.
std::string copy_text(const std::string& in, std::size_t max_read,
                      std::string* echoed = nullptr) {
  // Declared before the writer, because the sink keeps a reference to this string and appends to
  // it until the writer is flushed.
  std::string out;
  TextReader reader(std::make_unique<MemorySource>(in, max_read));
  TextWriter writer(std::make_unique<MemorySink>(out));
  RecordingEcho echo;
  EXPECT_EQ(copy_flow_text(reader, writer, echoed ? &echo : nullptr), CopyResult::ok);
  writer.flush();
  if (echoed) *echoed = echo.seen;
  return out;
}

}  // namespace

// A carriage return is dropped before the first character is judged, so "\r#a" still becomes "~a".
// The byte 1A ends the input, and the line it cuts short gets no line end: "#b\x1a#c" gives "~b".
// The literal "\x1a" "abc" is in two parts because a, b and c would otherwise be read as further
// hex digits of the escape.
TEST(HoldTransfer, CopiesLinesWithTheRewrite) {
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
      {"end of file mark", "a\n#b\x1a#c\n", "a\r\n~b"},
      {"mark first", "\x1a" "abc", ""},
      {"lone CRs", "a\rb\r", "ab"},
      {"line feeds at block edges",
       "#123456789012345\n#23456789012345\n\n\n#x\n" + std::string(40, 'y') + "\n#",
       "~123456789012345\r\n~23456789012345\r\n\r\n\r\n~x\r\n" + std::string(40, 'y') +
           "\r\n~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0 sets no limit. With 1, a CR and its LF, or a hash and the text after it, arrive in
    // separate reads, and the result must not change.
    for (std::size_t max_read : {0, 1, 2, 3, 17}) {
      std::string echoed;
      EXPECT_EQ(copy_text(c.in, max_read), c.want);
      EXPECT_EQ(copy_text(c.in, max_read, &echoed), c.want);
    }
  }
}

TEST(HoldTransfer, LongLinesStayWhole) {
  // 100000 characters in one line. The hash at offset 383 is not the first character and must
  // stay, even if a block happens to begin with it.
  std::string line = "^" + std::string(382, 'a') + "#" + std::string(99616, 'b');
  EXPECT_EQ(copy_text(line + "\n#x\n", 0), line + "\r\n~x\r\n");
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "#C:\\FILES\\A.ZIP\n";
  std::string want;
  for (int i = 0; i < 100000; ++i) want += "~C:\\FILES\\A.ZIP\r\n";
  EXPECT_EQ(copy_text(many, 0), want);
  std::string echoed;
  EXPECT_EQ(copy_text(line + "\n#x\n", 1000, &echoed), line + "\r\n~x\r\n");
  // The echo gets a bare line feed where the file gets CR LF.
  EXPECT_EQ(echoed, "<" + line + "\n<~x\n");
}

TEST(HoldTransfer, LinesOfEveryLengthAcrossTheBlocks) {
  std::string in, want;
  for (int len = 0; len < 300; ++len) {
    std::string body(static_cast<std::size_t>(len), static_cast<char>('a' + len % 26));
    // Length 7 gives "##" and seven letters, of which the first hash alone changes; length 9 gives
    // a single hash; length 8 gives none. Lengths divisible by both, such as 0 and 21, take "##".
    std::string mark = len % 7 == 0 ? "##" : len % 3 == 0 ? "#" : "";
    in += mark + body + "\n";
    if (!mark.empty()) mark[0] = '~';
    want += mark + body + "\r\n";
  }
  EXPECT_EQ(copy_text(in, 0), want);
  EXPECT_EQ(copy_text(in, 77), want);
  // The same with CR LF and stray carriage returns.
  std::string crlf;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n') crlf += '\r';
    // At i = 0 this puts two carriage returns before the first hash, which must still count as the
    // start of its line. The expected text stays the same, since stray returns are dropped.
    if (i % 97 == 0) crlf += "\r\r";
    crlf += in[i];
  }
  EXPECT_EQ(copy_text(crlf, 0), want);
  EXPECT_EQ(copy_text(crlf, 100), want);
}

TEST(HoldTransfer, EchoSeesEveryLineAsWritten) {
  std::string echoed;
  copy_text("#a\nb\n#", 1, &echoed);
  EXPECT_EQ(echoed, "<~a\n<b\n<~|");
}

namespace {

// The host is declared before the run context, which is built from it. Every test starts with a
// new host, context and state and with /D/out in place.
struct TransferFixture : ::testing::Test {
  FakeHost host;
  RunContext run{host};
  TransferState state;
  void SetUp() override {
    run.settings.output_dir = "D:\\out";
    run.settings.output_host_dir = "/D/out";
    host.dirs.insert("/D/out");
  }
  // The address is passed beside the name, so a test keeps the two in step by hand: 00010005.HLO
  // goes with node 5 and comes out as H.2.1.5.0.fidonet.
  TransferResult send(const std::string& source, std::int32_t node) {
    return transfer_hold_file(run, state, "C:\\BT\\OUTBOUND\\" + source,
                              "/C/BT/OUTBOUND/" + source, "fidonet", 2, 1, node, 0);
  }
};

}  // namespace

TEST_F(TransferFixture, PublishesOnceUnderTheFiveDimensionalName) {
  host.add_file("/C/BT/OUTBOUND/00010005.HLO", "#a\n");
  EXPECT_EQ(send("00010005.HLO", 5), TransferResult::copied);
  EXPECT_EQ(host.published, std::vector<std::string>{"/D/out/H.2.1.5.0.fidonet"});
  EXPECT_EQ(host.files["/D/out/H.2.1.5.0.fidonet"], "~a\r\n");
  EXPECT_EQ(host.files["/C/BT/OUTBOUND/00010005.HLO"], "#a\n");
  EXPECT_EQ(host.outputs_open, 0);
}

TEST_F(TransferFixture, FailuresPublishNothing) {
  host.add_file("/C/BT/OUTBOUND/00010001.HLO", "line one\nline two\n");
  // "line one\n" is 9 bytes, so the read breaks one byte into the second line, after a whole line
  // has been copied.
  host.fail_read["/C/BT/OUTBOUND/00010001.HLO"] = 10;
  EXPECT_EQ(send("00010001.HLO", 1), TransferResult::read_failed);
  EXPECT_EQ(host.err_text, "Error reading C:\\BT\\OUTBOUND\\00010001.HLO\n");

  host.err_text.clear();
  host.add_file("/C/BT/OUTBOUND/00010002.HLO", "x\n");
  host.fail_open.insert("/C/BT/OUTBOUND/00010002.HLO");
  EXPECT_EQ(send("00010002.HLO", 2), TransferResult::read_failed);
  EXPECT_EQ(host.err_text, "Error opening C:\\BT\\OUTBOUND\\00010002.HLO for reading\n");

  host.err_text.clear();
  host.add_file("/C/BT/OUTBOUND/00010003.HLO", std::string(100000, 'x'));
  host.fail_write["/D/out"] = 5000;
  EXPECT_EQ(send("00010003.HLO", 3), TransferResult::write_failed);
  EXPECT_EQ(host.err_text, "Error writing D:\\out\\H.2.1.3.0.fidonet\n");

  host.err_text.clear();
  // Lifted so that the next failure can come from the publishing alone; both give the same
  // message.
  host.fail_write.clear();
  host.add_file("/C/BT/OUTBOUND/00010004.HLO", "x\n");
  host.fail_publish.insert("/D/out/H.2.1.4.0.fidonet");
  EXPECT_EQ(send("00010004.HLO", 4), TransferResult::write_failed);
  EXPECT_EQ(host.err_text, "Error writing D:\\out\\H.2.1.4.0.fidonet\n");

  host.err_text.clear();
  // Without the directory no output can be created, which is reported as an opening error and not
  // as a writing one.
  host.dirs.erase("/D/out");
  EXPECT_EQ(send("00010004.HLO", 4), TransferResult::write_failed);
  EXPECT_EQ(host.err_text, "Error opening D:\\out\\H.2.1.4.0.fidonet for writing\n");

  // Checked once, after all five failures: none may have published a name or left an output open.
  EXPECT_TRUE(host.published.empty());
  EXPECT_EQ(host.outputs_open, 0);
}

TEST_F(TransferFixture, ASecondSourceForOneNameIsAppendedWithAWarning) {
  host.add_file("/C/BT/OUTBOUND/00010001.HLO", "#first");
  host.add_file("/C/BT/OUTBOUND/00010001x.HLO", "#second\n");
  EXPECT_EQ(send("00010001.HLO", 1), TransferResult::copied);
  EXPECT_EQ(send("00010001x.HLO", 1), TransferResult::copied);
  // The first source has no last line feed, yet the second starts on a line of its own: the append
  // supplies the missing CR LF.
  EXPECT_EQ(host.files["/D/out/H.2.1.1.0.fidonet"], "~first\r\n~second\r\n");
  EXPECT_EQ(host.out_text,
            "WARNING: C:\\BT\\OUTBOUND\\00010001x.HLO also maps to "
            "D:\\out\\H.2.1.1.0.fidonet; appended\n");
  // The name is published a second time, with the text of both sources in it.
  EXPECT_EQ(host.published.size(), 2u);
}

TEST_F(TransferFixture, DiagnosticsLogTheCopy) {
  std::string log;
  run.settings.diagnostics = true;
  run.settings.log = std::make_unique<TextWriter>(std::make_unique<MemorySink>(log));
  host.add_file("/C/BT/OUTBOUND/00010001.HLO", "#a\nb");
  EXPECT_EQ(send("00010001.HLO", 1), TransferResult::copied);
  run.settings.log->flush();
  // The fake clock stands at 0, hence the first of January. The log shows the lines as rewritten,
  // and ends the entry for "b" with CR LF although the source has no line feed there.
  const std::string s = "+ 01 Jan 00:00:00 HXF  ";
  EXPECT_EQ(log, s + "fidonet#2:1/1.0 ... copy HLO file\r\n" + s +
                     "C:\\BT\\OUTBOUND\\00010001.HLO to .. Plume outbound "
                     "D:\\out\\H.2.1.1.0.fidonet\r\n" +
                     s + "containing ~a\r\n" + s + "containing b\r\n");
}
