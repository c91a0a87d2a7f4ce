// Painting of a transcript: the visible items from the first one at the
// scroll position down to the bottom of the client area, each by its kind,
// the bubble frames, links, selection, unread counts, send states and times,
// and the loading picture. Every paint records the clickable areas anew.
// Skin pictures, fonts and text layouts are cached between paints.
#pragma once

#include "chat/ChatItem.h"
#include "chat/ChatTextLayout.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QStaticText>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace COM_CONTROL {

class CChatViewModel;
class CFileTrancProgress;

// A rectangle by its edges, as clickable areas are recorded.
struct CLinkRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // The point lies inside, not on an edge.
    bool StrictlyContains(const QPoint &point) const
    {
        return left < point.x() && point.x() < right && top < point.y() && point.y() < bottom;
    }
};

// One clickable area: a web address (one rectangle per line it covers), a
// link caption or a button.
struct LINK
{
    QList<CLinkRect> rects;
    int code = 0;
    ChatItemId itemId = 0; // 0 for a web address
    QString text;          // the web address for code 800
};

// The whole box of a file item.
struct FILEINFOBOX
{
    CLinkRect rect;
    int state = 1;
    ChatItemId itemId = 0;
};

class CChatPainter
{
public:
    // Called for every visible received or own text and file box.
    using FnVisible = std::function<void(CHATITEM *item)>;

    explicit CChatPainter(CChatViewModel &model);
    virtual ~CChatPainter();
    CChatPainter(const CChatPainter &) = delete;
    CChatPainter &operator=(const CChatPainter &) = delete;

    // Paints the client area of that size at the model's scroll position.
    void Paint(QPainter &dc, const QSize &client, const FnVisible &onVisible);

    // The item painters: y is the item's top after its gap; each returns the
    // height it drew.
    int DrawReceiveMessage(QPainter &dc, int y, int index, CHATITEM *item, int showHeader);
    int DrawSendMessage(QPainter &dc, int y, int index, CHATITEM *item);
    int DrawSystemMessage(QPainter &dc, int y, int index, CHATITEM *item);
    int DrawDateLine(QPainter &dc, int y, int index, CHATITEM *item);
    // The file boxes, offers and preview boxes: drawn by their own painters.
    virtual int DrawSendFile(QPainter &dc, int y, int index, CHATITEM *item);
    virtual int DrawReceiveFile(QPainter &dc, int y, int index, CHATITEM *item);
    virtual int DrawRemoteOffer(QPainter &dc, int y, int index, CHATITEM *item);
    virtual int DrawCaptureOffer(QPainter &dc, int y, int index, CHATITEM *item);
    virtual int DrawSendLinkPreview(QPainter &dc, int y, int index, CHATITEM *item);
    virtual int DrawReceiveLinkPreview(QPainter &dc, int y, int index, CHATITEM *item);

    // Fills a rectangle whose corners are quarter arcs of the radius, with the painter's brush.
    static void FillRoundRect(QPainter &dc, qreal x, qreal y, qreal width, qreal height, qreal radius);

    // A caption drawn as a link at the point (default face, 8, blue,
    // underlined, one line); returns its box there.
    QRectF DrawLinkText(QPainter &dc, const QString &text, qreal x, qreal y);
    // The nine pictures of a bubble around a text box at x0 whose frame starts at y.
    void DrawBubbleFrame(QPainter &dc, bool own, int x0, qreal y, qreal tw, qreal th);
    void AddLink(int code, CHATITEM *item, const CLinkRect &rect);
    void AddFileBox(CHATITEM *item, const CLinkRect &rect);

    // "----------------2024.03.05 Tuesday----------------" for a time in
    // milliseconds, local time, weekday in the default locale.
    static QString DateLineText(qint64 milliseconds);

    std::vector<LINK> mLinks; // areas of the last paint
    std::vector<FILEINFOBOX> mFileBoxes;
    QString mPrevSenderKey; // "-1" outside a paint
    int mLoadFrame;         // 0 to 9 while a page loads

protected:
    int ClientWidth() const { return m_client.width(); }
    // Draws a skin picture stretched into the rectangle; nothing when it is missing.
    void DrawSkinImage(QPainter &dc, int category, const char *name, const QRectF &target);

private:
    // One text line of a received file box: its top and its bullet's top below y.
    struct CFileLine
    {
        int top;
        int bulletTop;
    };
    static constexpr CFileLine kSenderLine{12, 16};
    static constexpr CFileLine kNameLine{34, 38};
    static constexpr CFileLine kSizeLine{56, 60};
    // The two lines of a link-preview box below y.
    static constexpr CFileLine kPreviewTitle{107, 110};
    static constexpr CFileLine kPreviewDescription{121, 124};

    // The transfer's bar (or its message) in the rectangle, with this paint's painter.
    void DrawTransferBar(QPainter &dc, CFileTrancProgress *transfer, const QRect &bar, bool message);
    // Captions in one row from x, each recorded as an area with its code.
    void DrawCaptions(QPainter &dc, CHATITEM *item, const std::vector<int> &codes, qreal x, qreal y);
    // Grey text in the box, one line cut with an ellipsis, or word-wrapped lines.
    void DrawFileText(QPainter &dc, const QString &text, const QRectF &box, bool wrap);
    void DrawFileLine(QPainter &dc, int y, const CFileLine &line, int iconWidth, const QString &text);
    // An offer's prompt: its one-line box at (15, y + 10), the prompt in it, and the captions' top below it.
    QString OfferPrompt(const CHATITEM *item) const;
    QRectF OfferPromptBox(const CHATITEM *item, int y) const;
    void DrawOfferPrompt(QPainter &dc, const CHATITEM *item, const QRectF &prompt);
    static qreal OfferCaptionTop(int y, const QRectF &prompt);
    // A link-preview box with its text box at x0, recorded as one area opening the page.
    void DrawLinkPreview(QPainter &dc, bool own, int x0, int y, const CHATITEM *item);
    void DrawPreviewLine(QPainter &dc, int x0, int y, const CFileLine &line, const QString &text);

    struct CLaidText
    {
        QTextLayout layout;
        QRectF box;
        qreal width = 0;
        QString text; // what was laid out (shares the item's text)
        QFont font;
        QVector<QRect> cells; // relative to the layout's origin, made on first use
        bool haveCells = false;
    };

    CLaidText &LaidText(CHATITEM *item, const QFont &font, qreal width);
    const QVector<QRect> &Cells(CLaidText &laid);
    void DrawMessageText(QPainter &dc, int index, CHATITEM *item, CLaidText &laid, QPoint origin, QRgb linkFill);
    void MarkAddresses(CHATITEM *item, CLaidText &laid, QPoint origin, QRgb linkFill,
                       QList<QTextLayout::FormatRange> &formats);
    void FindSelection(int index, const QVector<QRect> &cells, const QRectF &box);
    bool SelectionRange(int index, int length, int &from, int &to) const;
    void DrawPhoto(QPainter &dc, const QString &path, const QRect &target);
    void DrawTextAt(QPainter &dc, const QFont &font, QRgb colour, const QPointF &at, const QString &text);
    int DrawItem(QPainter &dc, int y, int index, CHATITEM *item, const FnVisible &onVisible);

    CChatViewModel &m_model;
    QSize m_client;
    int m_nPos = 0; // scroll position of this paint
    qreal m_dPixelRatio = 1;
    QCache<quint64, CLaidText> m_laidTexts; // by item serial
    QHash<const void *, QPixmap> m_skin;    // by picture name
    struct CPhoto
    {
        qint64 source = 0; // the decoded picture's cache key; 0 for the generic one
        QPixmap picture;
    };
    QHash<QString, CPhoto> m_photos; // circle-clipped photos by file
    // Short texts drawn on every paint (names, times, unread counts) shaped
    // once: the same few recur in every item.
    struct CShortText
    {
        QFont font;
        QString text;
        bool operator==(const CShortText &other) const { return text == other.text && font == other.font; }
    };
    friend size_t qHash(const CShortText &key, size_t seed) { return qHashMulti(seed, key.font, key.text); }
    QHash<CShortText, QStaticText> m_shortTexts;
};

} // namespace COM_CONTROL
