// The one rewrite of a flow file's text on its way to the other mailer: a
// "#" that starts a line becomes "~" and every line feed is written as CR
// LF. Lines of any length stay whole.
#ifndef HOLDXFER_OUTBOUND_LINE_REWRITE_H
#define HOLDXFER_OUTBOUND_LINE_REWRITE_H

#include "host/text_file.h"
#include "outbound/root_lines.h"

enum class CopyResult { ok, read_error, write_error };

// Streams the text of in into out, rewritten; flushes out but does not
// close it. A failure leaves the failing call's status in cause. lines,
// when given, tells afterwards whether a line names a file under its root.
CopyResult copy_flow_text(TextReader& in, TextWriter& out, HostStatus& cause,
                          RootLineTest* lines = nullptr);

#endif
