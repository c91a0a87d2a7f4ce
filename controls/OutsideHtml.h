// HTML and names that come from outside (a memo body, a user name) on their
// way into a rich-text view: the body is cut down to a small set of tags with
// bounded nesting and size before the rich-text engine parses it, and what a
// view loads for an image comes only from the program's own files.
#pragma once

#include "core/OutsidePicture.h"

#include <QString>
#include <QTextDocument>
#include <QVariant>

class QMimeData;
class QUrl;

namespace COM_CONTROL {

// Largest body the engine is given, in UTF-16 units; the rest is cut off
// (one paragraph of this length takes the engine some 50 ms to lay out).
inline constexpr qsizetype kMaxOutsideHtmlChars = 128 * 1024;
// Elements open inside one another; deeper tags are left out, their text kept.
inline constexpr int kMaxOutsideHtmlDepth = 32;
// Tables inside tables: the engine lays nested tables out again for each level.
inline constexpr int kMaxOutsideTableDepth = 3;
// Tags kept in one body; past them only text follows.
inline constexpr int kMaxOutsideHtmlTags = 2000;
// Tables kept in one body (each costs a layout of its own).
inline constexpr int kMaxOutsideTables = 20;
// Lines the engine may lay out for the text of one table (with the tables
// inside it), as judged from its characters and columns: a cell a few pixels
// wide holds a character a line, and the engine lays every line out again at
// each layout (30,000 of them held a read window a third of a second). A
// table whose text would take more is shown without its grid: its rows one
// line after another, its cells apart by a blank.
inline constexpr qint64 kMaxOutsideTableLines = 10000;
// Largest column or row span kept: the engine makes every spanned cell.
inline constexpr int kMaxOutsideSpan = 64;
// Cells of one table, counted over its whole grid (rows times columns): the
// engine makes and lays out every position of the grid, spanned or missing
// ones too (some 25 microseconds each). Rows and cells past it are left out,
// their text kept; a cell that would widen the grid past it spans less.
inline constexpr int kMaxOutsideTableCells = 2048;
// Cells of all the tables of one body together, counted the same way.
inline constexpr int kMaxOutsideBodyCells = 4096;
// The engine never ends a layout that grows past some 8.4 million pixels
// (one length of that size, or a document that tall), or counts it wrapped
// round. The sizes below keep the tallest body within about 5 million: the
// longest body laid out one character a line (a narrow cell), each line at
// most 34 pixels (the largest font a tag gives), every row and block with
// the largest spacing, every picture at the largest height.
inline constexpr qreal kOutsideLayoutRangePx = 1 << 23;
// Largest padding, spacing, border, margin or indent, in pixels; larger
// values are cut down to it.
inline constexpr int kMaxOutsideBoxPx = 50;
// Largest width or height, in pixels; a share of the width goes up to 100 %.
inline constexpr int kMaxOutsideExtentPx = 2048;
// Largest font size, in pixels (its lines are 33 pixels tall).
inline constexpr int kMaxOutsideFontPx = 28;
// Largest line height, as a share of the font's and in pixels: no line is
// taller than its font makes it.
inline constexpr int kMaxOutsideLinePercent = 100;
inline constexpr int kMaxOutsideLinePx = 34;
// Pictures kept in one body: the engine's parse of a body grows with the
// square of their number (2,000 take it a third of a second). Each is shown
// within the largest width and height above, whatever its own size and the
// one side written for it (the engine gives the other side the picture's
// proportions: a picture a pixel wide given a width of 2,048 would be
// millions of pixels tall).
inline constexpr int kMaxOutsideImages = 256;
// Longest run of text in which the engine finds no place to break a line (a
// break the line-breaking rules allow, or a blank it may end a line at): a
// longer one gets an invisible break after that many characters. In a narrow
// cell the engine lays a run out one character a line, looking over the rest
// of the run for each: 100,000 characters took it 40 s, with a break every
// 128 a tenth of one.
inline constexpr int kMaxOutsideWordChars = 128;
// Longest letter with the marks on it (one grapheme cluster), in UTF-16
// units; marks past it are left out. The engine shapes and draws a cluster
// whole at every paint: one letter with 120,000 marks took a second each
// time. Stream-safe text puts at most 30 marks on a letter, and the longest
// emoji sequences take some 20 units.
inline constexpr int kMaxOutsideClusterChars = 32;
// The invisible break put into a run too long to lay out without one: a
// zero-width space, where the line may break, after a word joiner that
// marks it as the view's own (it changes nothing where it stands). Text that
// leaves a view (a copy, a reply) leaves it out; a zero-width space alone is
// the writer's own, and stays.
inline constexpr char16_t kOutsideWordBreak[] = u"\u2060\u200B";
// Largest file a view reads for an image: a phone's photo.
inline constexpr qint64 kMaxViewResourceBytes = 16 * 1024 * 1024;
// Memory the decode of one picture for a view may take: what a picture of
// 2,048 x 2,048 pixels takes at the widest pixel. A larger JPEG (a phone's
// photo) is read at a half, a quarter or an eighth within it; any other
// picture that needs more is not shown.
inline constexpr qint64 kMaxViewImageDecodeBytes = 2048LL * 2048LL * 8;
// Longest side of a picture a view decodes: a longer one is decoded smaller,
// in its proportions, to the largest a body shows.
inline constexpr int kMaxViewImageSide = kMaxOutsideExtentPx;

// The picture gate's limits for a picture a view shows (core/OutsidePicture.h).
CPictureLimits ViewPictureLimits();

// How a body's line ends are read: as blanks, as HTML has them, or as line
// breaks, as a memo shows them (counted with the body's tags, so that a
// body of line ends has no more lines than tags).
enum class EOutsideNewlines { AsBlanks, AsLineBreaks };

// The body reduced to formatting, links, tables, lists and images: no
// script, style, link, form or frame; attributes limited to presentation,
// no background picture; inline styles limited to a few properties; sizes,
// nesting, tag count, spans, table grids and length bounded; a picture a view
// may read given the size it will show at when only one side is written;
// stray "<" escaped; every kept element closed. Text passes as written, but
// for invisible breaks in runs too long and marks past the bound of a letter.
// The line ends of a preformatted block are lines in either case, counted
// with the tags: where the body has no room left for them, the rest of it
// is left out. `cut` (optional) tells whether any of the body was left out
// at its end (past kMaxOutsideHtmlChars, or there).
QString ReduceOutsideHtml(const QString &html, EOutsideNewlines newlines = EOutsideNewlines::AsBlanks,
                          bool *cut = nullptr);

// The text without the invisible breaks a reduced body carries for its view;
// every other character, a zero-width space the writer put in included, stays.
QString WithoutOutsideWordBreaks(QString text);
// A view's copy or drag of its selection as text and HTML without them.
QMimeData *WithoutOutsideWordBreaks(const QMimeData &selection);

// What a view of outside text answers when its document asks for a resource:
// for an image, a picture read from a regular file of bounded size inside the
// program folder, the received-files folder or the photo folder (or from the
// program's compiled-in resources), decoded by the picture gate, else a blank
// picture (a picture carried in the address itself is not decoded either);
// for anything else an empty value. Never null, so the engine never goes to
// the file itself. Given the document a view shows, a file's picture is
// decoded on the gate's worker: a blank picture stands in for it until the
// document is given the picture and lays it out anew.
QVariant LoadViewResource(int type, const QUrl &name, QTextDocument *shownIn = nullptr);

// A document of no view (one that is only parsed, or drawn by its owner):
// it loads what LoadViewResource allows. A plain document reads any file a
// page names, even while it is parsed, before any resource provider is asked.
class COutsideTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

// The path an image name stands for when it may be read (canonical), or empty:
// only regular files inside the folders above.
QString AllowedResourcePath(const QUrl &name);

} // namespace COM_CONTROL
