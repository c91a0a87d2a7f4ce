// The element tree the HTML document wrappers show over a rich-text
// document: html, head with one style element per style sheet, body, and
// below it blocks (paragraphs and headings), tables with rows and cells,
// frames, and runs of text whose format differs from their paragraph's.
// A node follows its text through edits; a reload of the document detaches
// every node below the body.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <functional>

class QTextTable;

namespace COM_CONTROL {

enum class EHtmlNode { None, Root, Head, Style, Body, Block, Frame, Table, Row, Cell, Run };

// Where InsertAdjacent puts its HTML, as the DOM names the four places.
enum class EHtmlWhere { BeforeBegin, AfterBegin, BeforeEnd, AfterEnd };

// Per-document state the rich-text document does not keep itself: the
// style sheets as text and a reload count that detaches old nodes.
class CHtmlDocState : public QObject
{
    Q_OBJECT
public:
    explicit CHtmlDocState(QTextDocument *doc);
    // The state of doc, made on first use; null for a null document.
    static CHtmlDocState *Of(QTextDocument *doc);

    quint64 Generation() const { return m_nGeneration; }
    void Detach() { ++m_nGeneration; }

    const QStringList &Sheets() const { return m_sheets; }
    void SetSheets(const QStringList &sheets);
    void SetSheet(int index, const QString &css);
    void AddSheet(const QString &css);

private:
    // Later HTML (inserted or set) takes its classes from the sheets.
    void ApplySheets();

    quint64 m_nGeneration = 0;
    QStringList m_sheets;
};

// Changes the format of every character in [first, last) with edit, one
// undo step; formats the characters had apart from the edit stay.
void EditCharFormats(QTextDocument *doc, int first, int last, const std::function<void(QTextCharFormat &)> &edit);

class CHtmlNode
{
public:
    CHtmlNode() = default;

    static CHtmlNode Root(QTextDocument *doc);
    static CHtmlNode Head(QTextDocument *doc);
    static CHtmlNode Body(QTextDocument *doc);
    static CHtmlNode Style(QTextDocument *doc, int index);
    static CHtmlNode ForBlock(QTextDocument *doc, const QTextBlock &block);
    // A table, a frame, or the body for the root frame.
    static CHtmlNode ForFrame(QTextDocument *doc, QTextFrame *frame);
    static CHtmlNode ForRow(QTextDocument *doc, QTextTable *table, int row);
    static CHtmlNode ForCell(QTextDocument *doc, QTextTable *table, int row, int column);
    // Characters [first, last) of one block.
    static CHtmlNode ForRun(QTextDocument *doc, int first, int last);
    // The innermost element that holds the whole selection: a run, a block,
    // a cell or the body.
    static CHtmlNode Enclosing(const QTextCursor &selection);

    bool Valid() const;
    EHtmlNode Kind() const { return Valid() ? m_eKind : EHtmlNode::None; }
    QTextDocument *Document() const { return m_pDoc; }
    bool operator==(const CHtmlNode &other) const;

    QString TagName() const;
    CHtmlNode Parent() const;
    QList<CHtmlNode> Children() const;
    // Every element below this one, in document order.
    QList<CHtmlNode> Descendants() const;

    // The text positions the element covers, [*first, *last); false for
    // elements without text (html, head, style).
    bool Range(int *first, int *last) const;
    // A cursor selecting Range; a null cursor when there is none.
    QTextCursor Selection() const;
    QTextBlock Block() const;
    QTextFrame *Frame() const { return m_pFrame; }
    QTextTable *Table() const;
    int Row() const { return m_nRow; }
    int Column() const { return m_nColumn; }
    int SheetIndex() const { return m_nIndex; }

    // The rich-text engine reads <div> into the same kind of block as <p>.
    // HTML on its way into a document passes here so its DIV blocks keep a
    // mark that TagName reads back; the mark never leaves in exported HTML.
    static QString MarkDivBlocks(const QString &html);
    static QString WithoutDivMarks(QString html);

    // The HTML of any selection, without the engine's document around it.
    static QString SelectionHtml(const QTextCursor &selection);

    // Text and HTML (HtmlNodeText.cpp). Lines end in CR LF.
    QString InnerText() const;
    QString InnerHtml() const;
    QString OuterHtml() const;
    bool SetInnerHtml(const QString &html) const;
    bool SetOuterHtml(const QString &html) const;
    bool InsertAdjacent(EHtmlWhere where, const QString &html) const;
    // Takes the element and its content out of the document.
    bool Remove() const;
    // A new last child with that tag; an invalid node when the element
    // cannot hold one.
    CHtmlNode AppendChild(const QString &tag) const;

private:
    bool Attached() const;
    QList<CHtmlNode> FrameChildren(QTextFrame *frame) const;

    QPointer<QTextDocument> m_pDoc;
    quint64 m_nGeneration = 0;
    EHtmlNode m_eKind = EHtmlNode::None;
    QTextCursor m_cursor;          // a block's start, a run's selection
    QPointer<QTextFrame> m_pFrame; // body, frame, table, row and cell
    int m_nRow = -1;
    int m_nColumn = -1;
    int m_nIndex = -1; // style element: the sheet number
};

} // namespace COM_CONTROL
