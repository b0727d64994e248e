// TRANSLATE: the rule on one file text, then whole runs (copy and move) on
// the fake host: what the lists handed over say, what the log shows, and
// the warnings after the copies.
#include "outbound/translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_host.h"
#include "memory_io.h"
#include "outbound/line_rewrite.h"
#include "run/control_file.h"
#include "run/run_driver.h"

namespace {

// The host files the lists' paths are translated to, named in lower case,
// one of them in three spellings.
void add_host_files(FakeHost& host) {
  // Empty contents are enough here, because the lookup goes by names and entry types alone.
  host.add_file("/srv/ftn/outbound/0000069d.tu6", "");
  host.add_file("/srv/ftn/outbound/BOTH.PKT", "");
  host.add_file("/srv/ftn/outbound/Both.pkt", "");
  host.add_file("/srv/ftn/outbound/both.pkt", "");
  host.add_file("/srv/ftn/files/a.zip", "");
  host.special["/srv/ftn/outbound/gone.pkt"] = EntryType::symlink;  // leads nowhere
  host.special["/srv/ftn/outbound/file.lnk"] = EntryType::symlink;
  // The target entry is what makes this link count as an existing file. The gone.pkt link has
  // none, so the table below expects it to be reported as missing although its name is found.
  host.link_targets["/srv/ftn/outbound/file.lnk"] = EntryType::regular;
}

// "from=to|from=to" as a table.
TranslateTable table_of(const std::string& lines) {
  // Lines are added in the order written, which matters to the case where two from texts are
  // equally long and the earlier line must win. An empty text gives an empty table.
  TranslateTable table;
  std::size_t i = 0;
  while (i < lines.size()) {
    std::size_t bar = lines.find('|', i);
    // The last entry has no bar after it, so the end of the text stands in for one; i then becomes
    // size + 1 and the loop ends.
    if (bar == std::string::npos) bar = lines.size();
    std::string line = lines.substr(i, bar - i);
    // Splits at the first "=", so a from text cannot hold one itself. Each entry needs its "=",
    // since both halves are cut from that position.
    std::size_t eq = line.find('=');
    table.add(line.substr(0, eq), line.substr(eq + 1));
    i = bar + 1;
  }
  return table;
}

}  // namespace

TEST(Translate, FileTextsBecomeTheOtherMailersPaths) {
  const char* one = "C:\\BT=/srv/ftn";
  struct Case {
    const char* name;
    // The longest matching from wins whatever the order: C:\BT\FILES\BOTH.PKT fits both C:\BT and
    // c:\bt\files, takes the second and becomes /srv/ftn/outbound/BOTH.PKT.
    const char* lines;
    // Separators directly after the from part count as one, but doubled ones further in are kept:
    // OUTBOUND\\0000069D.TU6 becomes outbound//0000069d.tu6 and still finds its file.
    const char* text;
    // Once a component is not found, the rest keeps its spelling and only the separators change.
    // NOWHERE\Outbound\X.PKT gives NOWHERE/Outbound/X.PKT, with the capital O left alone.
    const char* want;
    // What the list came to: a drive no line maps, a file that does not
    // exist, a path under the root (/srv/ftn/outbound).
    bool unmapped, missing, under_root;
  } cases[] = {
      {"case and both separators", one, "c:/bT\\OUTBOUND/0000069D.TU6",
       "/srv/ftn/outbound/0000069d.tu6", false, false, true},
      {"separators after from are one", one, "C:\\BT\\\\/OUTBOUND\\0000069D.TU6",
       "/srv/ftn/outbound/0000069d.tu6", false, false, true},
      {"C:\\BT is not the start of C:\\BTX", one, "C:\\BTX\\A.ZIP", "C:\\BTX\\A.ZIP", true,
       false, false},
      {"from as the whole text", one, "C:\\BT", "/srv/ftn", false, false, false},
      {"from ending in a separator", "C:\\BT\\=/srv/ftn", "C:\\bt\\Files\\A.ZIP",
       "/srv/ftn/files/a.zip", false, false, false},
      {"longest from, written after", "C:\\BT=/srv/ftn|c:\\bt\\files=/srv/ftn/outbound",
       "C:\\BT\\FILES\\BOTH.PKT", "/srv/ftn/outbound/BOTH.PKT", false, false, true},
      {"longest from, written before", "c:\\bt\\files=/srv/ftn/outbound|C:\\BT=/srv/ftn",
       "C:\\BT\\FILES\\BOTH.PKT", "/srv/ftn/outbound/BOTH.PKT", false, false, true},
      {"as long: the earlier line", "C:\\BT=/srv/ftn|c:/bt=/srv/none",
       "C:\\BT\\FILES\\A.ZIP", "/srv/ftn/files/a.zip", false, false, false},
      {"to of another system, byte for byte", "C:\\BT=E:\\Mail",
       "C:\\BT\\OUTBOUND/0000069D.TU6", "E:\\Mail\\OUTBOUND/0000069D.TU6", false, false,
       false},
      {"to ending in its separator", "C:\\BT=E:\\Mail\\", "C:\\BT\\X", "E:\\Mail\\X", false,
       false, false},
      {"host to ending in /", "C:\\BT=/srv/ftn/", "C:\\BT\\OUTBOUND\\0000069D.TU6",
       "/srv/ftn/outbound/0000069d.tu6", false, false, true},
      {"the exact name first", one, "C:\\BT\\OUTBOUND\\Both.pkt", "/srv/ftn/outbound/Both.pkt",
       false, false, true},
      {"else the first in sorted order", one, "C:\\BT\\OUTBOUND\\bOTH.pkt",
       "/srv/ftn/outbound/BOTH.PKT", false, false, true},
      {"a component that does not exist", one, "C:\\BT\\NOWHERE\\Outbound\\X.PKT",
       "/srv/ftn/NOWHERE/Outbound/X.PKT", false, true, false},
      {"a last component that does not exist", one, "C:\\BT\\OUTBOUND\\NOPE.PKT",
       "/srv/ftn/outbound/NOPE.PKT", false, true, true},
      {"a to that does not exist", "C:\\BT=/srv/none", "C:\\BT\\OUTBOUND\\X",
       "/srv/none/OUTBOUND/X", false, true, false},
      {"a file taken for a directory", one, "C:\\BT\\OUTBOUND\\0000069D.TU6\\X",
       "/srv/ftn/outbound/0000069d.tu6/X", false, true, true},
      {"a directory with a separator after it", one, "C:\\BT\\OUTBOUND\\",
       "/srv/ftn/outbound/", false, false, false},
      {"a file with a separator after it", one, "C:\\BT\\OUTBOUND\\0000069D.TU6\\",
       "/srv/ftn/outbound/0000069d.tu6/", false, true, true},
      {"an empty component", one, "C:\\BT\\OUTBOUND\\\\0000069D.TU6",
       "/srv/ftn/outbound//0000069d.tu6", false, false, true},
      {"a link that leads nowhere", one, "C:\\BT\\OUTBOUND\\GONE.PKT",
       "/srv/ftn/outbound/gone.pkt", false, true, true},
      {"a link to a file", one, "C:\\BT\\OUTBOUND\\FILE.LNK", "/srv/ftn/outbound/file.lnk",
       false, false, true},
      {"an unmapped drive", one, "D:\\FILES\\A.ZIP", "D:\\FILES\\A.ZIP", true, false, false},
      {"no drive at all", one, "1:\\FILES\\A.ZIP", "1:\\FILES\\A.ZIP", false, false, false},
  };
  FakeHost host;
  add_host_files(host);
  // The table, the shared state and the translator are built anew for each row, because the flags
  // checked below describe everything a translator has seen and must not carry over. The host is
  // only read, so one serves all rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslateTable table = table_of(c.lines);
    // The root is spelled with doubled and trailing slashes on purpose:
    // /srv/ftn/outbound/0000069d.tu6 must still count as under it. The directory itself,
    // /srv/ftn/outbound/, does not.
    PathTranslation shared(host, table, "//srv/ftn//outbound/");
    LineTranslator translator(shared);
    // The text already in out shows that translate appends. The copy relies on this, as the line's
    // mark goes into the output ahead of the path.
    std::string out = "#";
    translator.translate(c.text, out);
    EXPECT_EQ(out, std::string("#") + c.want);
    EXPECT_EQ(translator.paths().unmapped_drive, c.unmapped);
    // An unmapped path is reported as it was read, since there is no translation to show.
    EXPECT_EQ(translator.paths().unmapped_text, c.unmapped ? c.text : "");
    EXPECT_EQ(translator.paths().missing_file, c.missing);
    // A missing file is reported by its translated name: C:\BT\OUTBOUND\NOPE.PKT shows up as
    // /srv/ftn/outbound/NOPE.PKT.
    EXPECT_EQ(translator.paths().missing_text, c.missing ? c.want : "");
    EXPECT_EQ(translator.paths().under_root, c.under_root);
  }
  // A list for another system looks nothing up on this one.
  host.named_listed.clear();
  // The rows above left their lookups in both records, so the checks for emptiness mean something
  // only after clearing them.
  host.named_looked.clear();
  TranslateTable table = table_of("C:\\BT=E:\\Mail");
  PathTranslation shared(host, table, "/srv/ftn");
  LineTranslator translator(shared);
  std::string out;
  translator.translate("C:\\BT\\OUTBOUND\\X", out);
  EXPECT_TRUE(host.named_listed.empty());
  EXPECT_TRUE(host.named_looked.empty());
}

// A hub's lists name the same few directories again and again: each is
// listed once, whichever copier asks, and a file found in a listing needs
// no look of its own.
TEST(Translate, EachDirectoryIsListedOnce) {
  FakeHost host;
  add_host_files(host);
  TranslateTable table = table_of("C:\\BT=/srv/ftn");
  PathTranslation shared(host, table, "/srv/ftn");
  // Both translators hold the same PathTranslation, so the listings have to be kept there. Kept in
  // each translator, every directory would turn up twice in the record.
  LineTranslator first(shared), second(shared);
  for (int i = 0; i < 50; ++i) {
    std::string out;
    (i % 2 ? first : second).translate("C:\\BT\\OUTBOUND\\0000069D.TU6", out);
    (i % 2 ? first : second).translate("C:\\BT\\Files\\A.ZIP", out);
    (i % 2 ? first : second).translate("C:\\BT\\NONE\\A.ZIP", out);
  }
  std::vector<std::string> listed = host.named_listed;
  // Sorted so that the check does not depend on which directory was needed first.
  std::sort(listed.begin(), listed.end());
  // There is no /srv/ftn/NONE here: the listing of /srv/ftn already shows that the name is absent,
  // so nothing below it is tried. That listing also settles the spelling of outbound and files.
  EXPECT_EQ(listed, (std::vector<std::string>{"/srv/ftn", "/srv/ftn/files",
                                              "/srv/ftn/outbound"}));
  EXPECT_TRUE(host.named_looked.empty());
}

// Lines are translated whole, however the reads cut them; the mark stays
// ("#" as "~"), a sent line is left out, and a line naming a file under
// BINKLEYPATH as written still counts.
TEST(Translate, TheCopyTranslatesWholeLines) {
  FakeHost host;
  add_host_files(host);
  TranslateTable table = table_of("C:\\BT=/srv/ftn|D:\\=E:\\");
  // No translated path in this test lies under this root, so the hit expected from lines.found()
  // has to come from C:\BT in the text before translation.
  PathTranslation shared(host, table, "/C/BT");
  // The input mixes CR LF, a bare line feed, an empty line and a last line with no ending. The 300
  // x's make one line far longer than the limited reads below, so it must be put together from
  // many pieces.
  const std::string in =
      "#C:\\BT\\OUTBOUND\\0000069D.TU6\r\n~C:\\BT\\SENT\n^d:\\Files\\" +
      std::string(300, 'x') + "\n\n!C:\\BT\\files\\A.ZIP";
  // Every line ending comes out as CR LF and the empty line stays, but the last line gains no
  // ending because it had none. The line marked "~" is gone altogether.
  const std::string want =
      "~/srv/ftn/outbound/0000069d.tu6\r\n^E:\\Files\\" + std::string(300, 'x') +
      "\r\n\r\n!/srv/ftn/files/a.zip";
  // Reads of 1, 3 and 17 cut the input at different places, among them inside a from text and
  // between CR and LF. The output must be the same each time.
  for (std::size_t max_read : {0, 1, 3, 17}) {
    SCOPED_TRACE(max_read);
    LineTranslator translator(shared);
    RootLineTest lines("C:\\BT");
    std::string out;
    MemorySource source(in, max_read);
    MemorySink sink(out);
    TextReader reader(&source);
    TextWriter writer(&sink);
    HostStatus cause;
    EXPECT_EQ(copy_flow_text(reader, writer, cause, &lines, nullptr, &translator),
              CopyResult::ok);
    EXPECT_EQ(out, want);
    EXPECT_TRUE(lines.found());
    EXPECT_FALSE(translator.paths().missing_file);
  }
}

// Without TRANSLATE lines the plain copy finds the lines that name a drive,
// however the reads cut them, and keeps the first such file text.
TEST(Translate, ThePlainCopyFindsTheFirstDriveLine) {
  const std::string lines(120, 'x');  // long enough for the wide search
  struct Case {
    const char* name;
    std::string in;
    bool found;
    // The file text without its mark and line ending: "^e:/Files/B.ZIP" with CR LF gives
    // e:/Files/B.ZIP. Just one mark is taken off, so "##C:\X" still begins with "#" and does not
    // count as naming a drive.
    std::string text;
  } cases[] = {
      {"the first of two", "#C:\\FILES\\A.ZIP\nd:\\B\n", true, "C:\\FILES\\A.ZIP"},
      {"after other lines", lines + "\n/srv/x\n\n^e:/Files/B.ZIP\r\n", true, "e:/Files/B.ZIP"},
      {"every mark", "!Z:x\n", true, "Z:x"},
      {"a sent line is not handed over", "~C:\\SENT\n-C:\\OK\n", true, "C:\\OK"},
      {"at the end, no line feed", lines + "\nC:", true, "C:"},
      {"a long one", "@C:\\" + lines + lines + "\n", true, "C:\\" + lines + lines},
      {"two marks", "##C:\\X\n", false, ""},
      {"a blank first", " C:\\X\n", false, ""},
      {"no letter", "1:\\X\n\\\\server\\x\n:C\n", false, ""},
      {"a letter without its colon", "C\\X\nC\n", false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    // The long row's text is 243 characters, more than the largest limited read of 64, so the kept
    // text has to be gathered over several reads without losing its start.
    for (std::size_t max_read : {0, 1, 2, 5, 64}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(max_read));
      RootLineTest test("C:\\BT");
      // Has to be switched on before the copy, because the lines are tested as they pass through.
      test.watch_drives(true);
      std::string out;
      MemorySource source(c.in, max_read);
      MemorySink sink(out);
      TextReader reader(&source);
      TextWriter writer(&sink);
      HostStatus cause;
      EXPECT_EQ(copy_flow_text(reader, writer, cause, &test), CopyResult::ok);
      EXPECT_EQ(test.drive_found(), c.found);
      // drive_text() is asked for only when a drive line is expected; the other rows require
      // nothing of its value.
      EXPECT_EQ(c.found ? test.drive_text() : "", c.text);
    }
  }
}

TEST(Translate, ControlFileLinesAndTheirFaults) {
  const std::string basic = "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n";
  struct Case {
    const char* name;
    std::string text;
    int status;
    // The fault quotes the parameter with the blanks around it trimmed but its comment kept:
    // "C:\BT ;/srv/ftn" is shown whole, though the ";" leaves only one token to use.
    const char* detail;
    const char* lines;  // as read, "from=to|..."
  } cases[] = {
      {"any number of lines, anywhere, more tokens passed over",
       "TRANSLATE C:\\BT /srv/ftn\n" + basic +
           "translate\tD:\\  \\\\srv\\share\\ extra ; note\n",
       0, "", "C:\\BT=/srv/ftn|D:\\=\\\\srv\\share\\"},
      {"none", basic, 0, "", ""},
      {"one token", basic + "TRANSLATE C:\\BT\n", 3, "Invalid param in TRANSLATE keyword:- C:\\BT",
       ""},
      {"none at all", basic + "TRANSLATE  \t\n", 3, "Invalid param in TRANSLATE keyword:- ", ""},
      {"a comment in place of to", basic + "  TRANSLATE  C:\\BT ;/srv/ftn  \r\n", 3,
       "Invalid param in TRANSLATE keyword:- C:\\BT ;/srv/ftn", ""},
      {"a comment in place of from", basic + "TRANSLATE ;C:\\BT /srv/ftn\n", 3,
       "Invalid param in TRANSLATE keyword:- ;C:\\BT /srv/ftn", ""},
      {"a near miss", basic + "TRANSLATES C:\\BT /srv/ftn\n", 3,
       "Unknown keyword TRANSLATES on line 4 (did you mean TRANSLATE?)", ""},
      {"another near miss", "TRANSLTE C:\\BT /srv/ftn\n" + basic, 3,
       "Unknown keyword TRANSLTE on line 1 (did you mean TRANSLATE?)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings s;
    // Small reads make keywords and paths span several of them.
    MemorySource source(c.text, 7);
    ConfigFault fault = read_control_lines(source, s);
    EXPECT_EQ(fault.status, c.status);
    EXPECT_EQ(fault.detail, c.detail);
    std::string lines;
    for (const TranslateLine& t : s.translations.lines())
      lines += (lines.empty() ? "" : "|") + t.from + "=" + t.to;
    EXPECT_EQ(lines, c.lines);
  }
}

namespace {

// Where the fake host keeps D:\plume\mailer\outbound_mail, the form in which the messages show
// this directory.
const std::string out_dir = "/D/plume/mailer/outbound_mail/";
const std::string ob = "/C/BT/outbound/";

// Holds its own copies of the texts, so a second run on the same host does not change an earlier
// result.
struct Ran {
  int status;
  std::string out, err;
};

// Runs the whole program once on the given host. The control file and the job count are set anew
// each time, while the lists and earlier deliveries are whatever the test put there.
Ran run(FakeHost& host, const std::string& control, bool move, int jobs) {
  host.add_file("/work/HOLDXFER.CTL", control);
  host.add_dir("/D/plume/mailer/outbound_mail");
  host.env["HOLDXFER_JOBS"] = std::to_string(jobs);
  host.out_text.clear();
  host.err_text.clear();
  std::vector<std::string> args = {"holdxfer"};
  if (move) args.push_back("--move");
  args.push_back("/work/HOLDXFER.CTL");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or go away before the run
  // returns.
  for (std::string& a : args) argv.push_back(&a[0]);
  int status = run_holdxfer(host, static_cast<int>(argv.size()), argv.data());
  return Ran{status, host.out_text, host.err_text};
}

// The console from the banner's end to the completion message.
std::string messages(const std::string& out) {
  // Needs both marks in the text: the first empty line ends the banner, and what is returned runs
  // from there up to the completion message. A run with nothing to say gives an empty string.
  std::size_t from = out.find("\n\n") + 2;
  return out.substr(from, out.find("Operation complete") - from);
}

// The second TRANSLATE line overrides the first for C:\BT\FILES, and the third leads back to the
// directory of BINKLEYPATH itself. The text ends in a line feed so that a test can append more
// lines.
const char* control =
    "ADDRESS 2\\fidonet\nOUTPUTDRIVE D:\nBINKLEYPATH C:\\BT\n"
    "TRANSLATE C:\\BT /srv/ftn\n"
    "TRANSLATE c:\\bt\\files E:\\FILES\n"
    "TRANSLATE Q:\\BINK /C/BT\n";

// Six lists, 00010001 to 00010006, which the run delivers as H.2.1.1.0.fidonet to
// H.2.1.6.0.fidonet. Between them they cover new, merged and already present deliveries and each
// of the warnings.
void add_lists(FakeHost& host) {
  add_host_files(host);
  // A.ZIP goes to E:\FILES by the longer from, even though /srv/ftn/files/a.zip exists. No line
  // maps D:, so the last entry stays as written and counts for the drive warning.
  host.add_file(ob + "00010001.hlo",
                "#C:\\BT\\OUTBOUND\\0000069D.TU6\n^C:\\BT\\FILES\\A.ZIP\n"
                "~C:\\BT\\SENT.PKT\n@D:\\X\\Y.Z\n");
  // Counts for two warnings at once: its first file is missing after translation and its second
  // names an unmapped drive.
  host.add_file(ob + "00010002.hlo", "C:\\BT\\OUTBOUND\\NOPE.PKT\n-d:\\other\n");
  // Held already, translated: nothing to add. Held untranslated only: the
  // translated line goes in beside it.
  host.add_file(ob + "00010003.hlo", "#C:\\BT\\OUTBOUND\\0000069D.TU6\n");
  host.add_file(out_dir + "H.2.1.3.0.fidonet", "~/srv/ftn/outbound/0000069d.tu6\r\n");
  host.add_file(ob + "00010004.hlo", "#C:\\BT\\OUTBOUND\\0000069D.TU6\n");
  host.add_file(out_dir + "H.2.1.4.0.fidonet", "~C:\\BT\\OUTBOUND\\0000069D.TU6\r\n");
  // A translated path under BINKLEYPATH's directory, a file there.
  host.add_file(ob + "00010005.hlo", "^Q:\\BINK\\OUTBOUND\\00010005.PKT\n");
  // In lower case while the list names it in upper case, so the delivered line must take its
  // spelling from the directory.
  host.add_file(ob + "00010005.pkt", "");
  // Neither a drive nor a path a TRANSLATE line mapped: neither counts.
  host.add_file(ob + "00010006.hlo", "\\\\server\\share\\Y.Z\n/srv/ftn/NONE\n");
}

}  // namespace

TEST(Translate, CopyAndMoveRunsHandOverTranslatedLines) {
  for (bool move : {false, true}) {
    // One job and three must give the same text, so the counts and the example named in each
    // warning may not depend on which list is finished first.
    for (int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(move ? "move" : "copy") + " jobs " + std::to_string(jobs));
      // A new host for each pass, since a move takes the sources away and any run leaves
      // deliveries that the next would find.
      FakeHost host;
      add_lists(host);
      Ran r = run(host, control, move, jobs);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(host.files[out_dir + "H.2.1.1.0.fidonet"],
                "~/srv/ftn/outbound/0000069d.tu6\r\n^E:\\FILES\\A.ZIP\r\n@D:\\X\\Y.Z\r\n");
      EXPECT_EQ(host.files[out_dir + "H.2.1.2.0.fidonet"],
                "/srv/ftn/outbound/NOPE.PKT\r\n-d:\\other\r\n");
      EXPECT_EQ(host.files[out_dir + "H.2.1.3.0.fidonet"], "~/srv/ftn/outbound/0000069d.tu6\r\n");
      // The line held before is the untranslated one, so it does not match the new line. It stays
      // first and the translated line is added after it.
      EXPECT_EQ(host.files[out_dir + "H.2.1.4.0.fidonet"],
                "~C:\\BT\\OUTBOUND\\0000069D.TU6\r\n~/srv/ftn/outbound/0000069d.tu6\r\n");
      EXPECT_EQ(host.files[out_dir + "H.2.1.5.0.fidonet"], "^/C/BT/outbound/00010005.pkt\r\n");
      // Only the line endings change here: a server path names no drive, and /srv/ftn/NONE was not
      // produced by a TRANSLATE line, so its absence is not reported.
      EXPECT_EQ(host.files[out_dir + "H.2.1.6.0.fidonet"],
                "\\\\server\\share\\Y.Z\r\n/srv/ftn/NONE\r\n");
      // The sources are shown as ever; the warnings come after every
      // message of the copies, before the payload warning.
      EXPECT_EQ(messages(r.out),
                "WARNING: D:\\plume\\mailer\\outbound_mail\\H.2.1.4.0.fidonet existed before "
                "this run; merged\n"
                "WARNING: 2 hold flow lists name files by a drive letter that no TRANSLATE "
                "line maps, such as D:\\X\\Y.Z\n"
                "WARNING: 1 hold flow lists name files that do not exist, such as "
                "/srv/ftn/outbound/NOPE.PKT\n"
                "WARNING: 5 hold flow lists name files under C:\\BT; leave those files in "
                "place until the other mailer has sent them\n");
      EXPECT_NE(r.out.find(move ? "6 of 6 hold flow files moved (4 new, 1 merged, 1 already "
                                  "there)"
                                : "6 of 6 hold flow files handed over (4 new, 1 merged, 1 "
                                  "already there)"),
                std::string::npos)
          << r.out;
      // A move removes the source list once it is delivered; a copy leaves it in place.
      EXPECT_EQ(host.files.count(ob + "00010001.hlo"), move ? 0u : 1u);
      // The dry run translates nothing and says nothing of it.
      if (move) continue;
      // Reached only after a copy, whose sources remain. Taking the delivery away gives the dry
      // run a list that is still to be handed over.
      host.files.erase(out_dir + "H.2.1.1.0.fidonet");
      // Built by hand because run() offers no option but --move.
      std::vector<std::string> args = {"holdxfer", "--dry-run", "/work/HOLDXFER.CTL"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      host.out_text.clear();
      host.named_listed.clear();
      // The real run just made lookups of its own, which would otherwise be taken for the dry
      // run's.
      host.named_looked.clear();
      EXPECT_EQ(run_holdxfer(host, 3, argv.data()), 0);
      EXPECT_EQ(host.out_text.find("TRANSLATE"), std::string::npos);
      EXPECT_EQ(host.out_text.find("/srv"), std::string::npos);
      EXPECT_TRUE(host.named_listed.empty());
      EXPECT_TRUE(host.named_looked.empty());
    }
  }
}

// With DIAGNOSTICS the dump is followed by the TRANSLATE lines as written,
// the "containing" lines show what the destination got, and the warnings
// go to the log alone.
TEST(Translate, TheLogShowsTheLinesAndTheTranslatedCopy) {
  FakeHost host;
  add_host_files(host);
  host.add_file(ob + "00010001.hlo", "#C:\\BT\\OUTBOUND\\0000069D.TU6\nC:\\BT\\OUTBOUND\\NOPE\n");
  // In the added TRANSLATE line the escape stops at 01, because y is not a hexadecimal digit; the
  // from text is thus x, one control byte and y.
  Ran r = run(host,
              std::string(control) + "LOGFILE C:\\hx.log\nDIAGNOSTICS\nTRANSLATE x\x01y /z\n",
              false, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(messages(r.out), "");
  const std::string& log = host.files["/C/hx.log"];
  // Gives the log from the match to the end of its line, or an empty string when the text is
  // absent, so comparing with "" asks whether it was logged.
  auto line_after = [&](const std::string& text) {
    std::size_t at = log.find(text);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  // Every line stamped; the stamps taken off, the dump's last probe and
  // then the TRANSLATE lines in file order, a control byte shown as "?".
  std::string unstamped;
  // Relies on the log ending in a line feed, as each next start is taken from the one just found.
  for (std::size_t i = 0; i < log.size();) {
    std::size_t lf = log.find('\n', i);
    std::string line = log.substr(i, lf + 1 - i);
    i = lf + 1;
    // Empty lines carry no stamp and would fail the check for "+ ".
    if (line == "\r\n") continue;
    EXPECT_EQ(line.substr(0, 2), "+ ") << line;
    std::size_t text = line.find("HXF  ");
    // The message begins 5 characters on, past "HXF" and its two blanks. Lines without that tag
    // are left out of the joined text.
    if (text != std::string::npos) unstamped += line.substr(text + 5);
  }
  // Searched for as one piece, so these lines must follow each other directly, with nothing logged
  // between them.
  EXPECT_NE(unstamped.find("no matching record\r\n"
                           "translate C:\\BT to /srv/ftn\r\n"
                           "translate c:\\bt\\files to E:\\FILES\r\n"
                           "translate Q:\\BINK to /C/BT\r\n"
                           "translate x?y to /z\r\n"
                           "found .HLO"),
            std::string::npos)
      << unstamped;
  EXPECT_NE(line_after("containing ~/srv/ftn/outbound/0000069d.tu6"), "");
  EXPECT_NE(line_after("containing /srv/ftn/outbound/NOPE"), "");
  EXPECT_NE(line_after("WARNING: 1 hold flow lists name files that do not exist, such as "
                       "/srv/ftn/outbound/NOPE"),
            "");
  // The log's warnings stand after the copies' lines, before the footer.
  EXPECT_LT(log.find("containing /srv/ftn/outbound/NOPE"), log.find("do not exist"));
  // Also catches a missing warning: find would give npos, the largest value, which passes as the
  // right side of the comparison above but fails as the left side here.
  EXPECT_LT(log.find("do not exist"), log.find("Operation complete"));
}
