#pragma once
// The pure rules of the page's downloads and exports, apart from the window so the fuzzer
// and the tests reach them directly.

#include <QByteArray>
#include <QJsonArray>
#include <QString>

// The file suffix of a download address: the suffix of the last segment of its path; when
// that has none, the suffix of the whole text cut at the first of "?", "=" or "&" (so an
// address such as ".../download?file=a.docx" still gives "docx"). Empty: no suffix.
QString downloadSuffix(const QString &url);

// The save dialog's filter for a suffix ("Doc(*.docx)", "PDF(*.pdf)", ... or all files).
QString downloadFilter(const QString &suffix);

// The text file of a meeting export, UTF-8 with LF line ends: per record object a block
// "<speaker><spkid>:", its "result", its "trans"."transResult" when it has "trans", then an
// empty line. Elements that are not objects are skipped.
QByteArray meetingExportText(const QJsonArray &records, const QString &speaker);

// A file name the page proposes (name and suffix), made safe to offer in a save dialog: each
// is reduced to its last path piece ("/" and "\" both separate), without control characters
// and without leading dots or spaces; the suffix keeps at most 16 characters and the whole
// name "name.suffix" at most 120. A name with nothing left becomes "download"; a suffix with
// nothing left is dropped with its dot.
QString safeDownloadName(const QString &name, const QString &suffix);
// The suffix part of the same rule ("" when nothing is left).
QString safeDownloadSuffix(const QString &suffix);
