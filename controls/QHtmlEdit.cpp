#include "controls/QHtmlEdit.h"

#include "controls/HtmlEnv.h"
#include "controls/MessagePage.h"
#include "controls/OutsideHtml.h"
#include "core/StringUtil.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

namespace COM_CONTROL {

namespace {

// Left clicks right after the page has loaded are swallowed this long.
constexpr UINT kReadyDelayMs = 2000;
// The chat font's size setting is points; the editor shows it this much larger.
constexpr int kChatFontSizeOffset = 4;
// Chat text is never drawn smaller than this many pixels.
constexpr int kMinFontSize = 12;
// The elements the chat font is put on: the body's paragraphs and their runs.
constexpr char kParagraphTag[] = "P";
constexpr char kFontTag[] = "FONT";

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QString TextDecoration(const CHtmlChatFont &font)
{
    const bool strike = font.strikeout == QLatin1String("1");
    const bool underline = font.underline == QLatin1String("1");
    // Both set: both drawn, as the two settings ask.
    if (strike && underline)
        return QStringLiteral("underline line-through");
    if (strike)
        return QStringLiteral("line-through");
    return underline ? QStringLiteral("underline") : QString();
}

} // namespace

CQHtmlEdit::CQHtmlEdit(QWidget *parent) : QTextEdit(parent), platform::MessageTarget(this)
{
    // Long words break anywhere rather than widen the input.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.Assign(this, this);
}

CQHtmlEdit::~CQHtmlEdit() = default;

platform::MessageTarget *CQHtmlEdit::ParentTarget() const
{
    return dynamic_cast<platform::MessageTarget *>(parentWidget());
}

BOOL CQHtmlEdit::Navigate(const QString &url)
{
    if (!IsMessagePageUrl(url))
        return FALSE;
    doc.SetHtml(GetMessagePage());
    // The browser reports a load after the call that started it.
    QTimer::singleShot(0, this, [this, url]() { OnNavigateComplete2(url); });
    return TRUE;
}

void CQHtmlEdit::OnNavigateComplete2(const QString &url)
{
    if (doc.Valid())
        setFocus();
    doc.Assign(this, this);
    doc.SetDesignMode(TRUE);
    if (!IsMessagePageUrl(url))
        return;
    if (platform::MessageTarget *parent = ParentTarget())
        platform::PostMessage(parent, UWM_HTMLEDIT_READY, 0, 0);
    SetTimer(TIMER_READY, kReadyDelayMs);
}

void CQHtmlEdit::OnTimer(UINT_PTR id)
{
    if (id == TIMER_READY) {
        KillTimer(TIMER_READY);
        m_bReady = TRUE;
        return;
    }
    KillTimer(TIMER_APPLY_FONT);
    const CHtmlChatFont font = GetHtmlEnv().GetChatFont();
    ApplyFontSettings(font.face, QString::number(StrToInt(font.size) + kChatFontSizeOffset), QString());
}

void CQHtmlEdit::ApplyFontSettings(QString face, QString size, QString color)
{
    const CHtmlChatFont font = GetHtmlEnv().GetChatFont();
    if (color.isEmpty())
        color = font.color;
    const cHtmlElement body = doc.GetBody();
    if (!body.Valid())
        return;
    if (face.isEmpty())
        face = GetHtmlEnv().GetDefaultFontFace();
    if (size.isEmpty() || StrToInt(size) < kMinFontSize)
        size = QString::number(kMinFontSize);
    // The paragraphs of the body and the FONT runs directly in them take the
    // font; tables, lists, headings and frames keep theirs. A paragraph the
    // user makes later starts from its neighbour's format. A setter that
    // cannot take its value leaves that property as it was.
    const auto restyle = [&](const cHtmlElement &element) {
        const cHtmlStyle style = element.GetStyle();
        style.SetProperty(cHtmlStyle::eFontFamily, face);
        style.SetProperty(cHtmlStyle::eFontSize, size);
        style.SetProperty(cHtmlStyle::eColor, color);
        style.SetProperty(cHtmlStyle::eFontWeight,
                          font.bold == QLatin1String("1") ? QStringLiteral("bold") : QString());
        style.SetProperty(cHtmlStyle::eFontStyle,
                          font.italic == QLatin1String("1") ? QStringLiteral("italic") : QString());
        style.SetProperty(cHtmlStyle::eTextDecoration, TextDecoration(font));
    };
    cHtmlElementCollection paragraphs;
    body.GetChildCollection(&paragraphs);
    for (const cHtmlElement &paragraph : std::as_const(paragraphs)) {
        if (paragraph.GetTagName().compare(QLatin1String(kParagraphTag), Qt::CaseInsensitive) != 0)
            continue;
        cHtmlElementCollection runs;
        paragraph.GetChildCollection(&runs);
        for (const cHtmlElement &run : std::as_const(runs)) {
            if (run.GetTagName().compare(QLatin1String(kFontTag), Qt::CaseInsensitive) == 0)
                restyle(run);
        }
        restyle(paragraph);
    }
    // A format the caret was given earlier would keep typing in the old font.
    QTextCursor fresh(document());
    fresh.setPosition(textCursor().position());
    if (!textCursor().hasSelection())
        setCurrentCharFormat(fresh.charFormat());
}

void CQHtmlEdit::ResetDocument()
{
    doc.SetHtml(GetMessagePage());
}

void CQHtmlEdit::OnEditCommand(UINT id)
{
    UINT command = 0;
    switch (id) {
    case ID_EDIT_MENU_CUT:
        command = IDM_CUT;
        break;
    case ID_EDIT_MENU_COPY:
        command = IDM_COPY;
        break;
    case ID_EDIT_MENU_PASTE:
        command = IDM_PASTE;
        break;
    case ID_EDIT_MENU_DELETE:
        command = IDM_DELETE;
        break;
    default:
        return;
    }
    doc.ExecSetCommand(command, QVariant(0), TRUE);
}

std::unique_ptr<QMenu> CQHtmlEdit::CreateEditMenu()
{
    static const struct
    {
        const char *key;
        UINT id;
    } kItems[] = {
        {"MENU_CUT", ID_EDIT_MENU_CUT},
        {"MENU_COPY", ID_EDIT_MENU_COPY},
        {"MENU_ATTACH", ID_EDIT_MENU_PASTE},
        {"MENU_DEL", ID_EDIT_MENU_DELETE},
    };
    auto menu = std::make_unique<QMenu>(this);
    for (const auto &item : kItems) {
        QAction *action = menu->addAction(GetHtmlEnv().GetLangText(QLatin1String(item.key)));
        action->setData(item.id);
        const UINT id = item.id;
        connect(action, &QAction::triggered, this, [this, id]() { OnEditCommand(id); });
    }
    return menu;
}

void CQHtmlEdit::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && IsEnterKey(event->key())) {
        // A line break inside the paragraph, as Shift+Enter gives.
        textCursor().insertText(QString(QChar::LineSeparator));
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (ctrl && event->key() == Qt::Key_V) {
        m_bPlainPaste = true;
        paste();
        m_bPlainPaste = false;
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F5) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

QVariant CQHtmlEdit::loadResource(int type, const QUrl &name)
{
    return LoadViewResource(type, name, document());
}

QMimeData *CQHtmlEdit::createMimeDataFromSelection() const
{
    const std::unique_ptr<QMimeData> selection(QTextEdit::createMimeDataFromSelection());
    return selection ? WithoutOutsideWordBreaks(*selection) : nullptr;
}

void CQHtmlEdit::insertFromMimeData(const QMimeData *source)
{
    if (!m_bPlainPaste) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // The clipboard stays as the user left it; only its text is taken.
    if (source && source->hasText() && !source->text().isEmpty()) {
        textCursor().insertText(source->text());
        ensureCursorVisible();
    }
}

void CQHtmlEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        const std::unique_ptr<QMenu> menu = CreateEditMenu();
        menu->exec(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        GetHtmlEnv().DebugTrace(QStringLiteral("message == WM_LBUTTONDOWN"));
        if (!m_bReady) {
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void CQHtmlEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void CQHtmlEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu opens on the right button itself; the menu event opens nothing.
    event->accept();
}

} // namespace COM_CONTROL
