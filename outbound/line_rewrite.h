// The one rewrite of a flow file's text on its way to the other mailer: a
// "#" that starts a line becomes "~", every line feed is written as CR LF,
// and a line the old mailer has sent already (its first byte "~", which
// the mailers read as "skip") is left out, so the other mailer does not
// send it again. Lines of any length stay whole.
#ifndef HOLDXFER_OUTBOUND_LINE_REWRITE_H
#define HOLDXFER_OUTBOUND_LINE_REWRITE_H

#include <cstddef>
#include <string>
#include <vector>

#include "host/text_file.h"
#include "outbound/root_lines.h"
#include "outbound/translate.h"

enum class CopyResult { ok, read_error, write_error };

// The lines a copy left out as sent, for the diagnostic log: each with its
// text as read and the number of lines the copy wrote before it.
struct SentLines {
  struct Line {
    std::size_t after;
    std::string text;
  };
  std::vector<Line> lines;
};

// Streams the text of in into out, rewritten; flushes out but does not
// close it. A failure leaves the failing call's status in cause. lines,
// when given, tells afterwards whether a line names a file under its root;
// sent, when given, gets the lines left out; translator, when given,
// translates each line's file text (translate.h) and tells afterwards what
// the list's paths came to.
CopyResult copy_flow_text(TextReader& in, TextWriter& out, HostStatus& cause,
                          RootLineTest* lines = nullptr, SentLines* sent = nullptr,
                          LineTranslator* translator = nullptr);

#endif
