// The archive browser's message view for the targets of what it shows: a
// text made into the view's page as the window makes it and laid out at the
// view's width in the view's wrap mode, then its top drawn. A page whose
// layout runs past its limit aborts at once.
#pragma once

#include "chat/DlgChatHistory.h"
#include "controls/OutsideHtml.h"
#include "core/MainData.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextOption>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kcfuzz {

// The view in the window's first size, and the part of it drawn.
inline constexpr qreal kHistoryViewWidth = 580;
inline constexpr int kHistoryViewHeight = 250;
// CPU time one page may take, its layout and drawing: some tens of
// milliseconds in a plain build, a few times that under the sanitizers; a
// whole text with its blanks made no-break spaces took minutes.
inline constexpr qint64 kMaxHistoryPageCpuMs = 2000;
// Length an input is grown to as a message's text: far past what the view
// shows, so that a view that took it whole would take seconds.
inline constexpr qsizetype kGrownHistoryTextUnits = 8 * DLG_UI::CDlgChatHistory::kMaxShownUnits;

inline qint64 HistoryThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// The application and the user's language (the note under a cut text), once.
inline void StartHistoryView(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the fonts the layout loaded are freed by nobody at
    // exit, and would read as leaks of the last input.
    static auto *app = new QApplication(*argc, *argv);
    (void)app;
    CMainData::Create();
    g_MainData.m_LangTable.m_strLanguage = QStringLiteral("en");
    g_MainData.m_LangTable.Load();
}

// Lays the text out as the message view shows it; returns a figure of the
// layout for the caller's sink.
inline std::size_t LayOutHistoryPage(const QString &text)
{
    static QImage canvas(int(kHistoryViewWidth), kHistoryViewHeight, QImage::Format_ARGB32_Premultiplied);
    const qint64 start = HistoryThreadCpuMs();
    bool wrapAnywhere = false;
    const QString page = DLG_UI::CDlgChatHistory::MessagePage(
        text, g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT")), &wrapAnywhere);
    COM_CONTROL::COutsideTextDocument doc;
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(wrapAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setHtml(page);
    doc.setTextWidth(kHistoryViewWidth);
    const QSizeF laidOut = doc.documentLayout()->documentSize();
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        doc.drawContents(&painter, QRectF(0, 0, kHistoryViewWidth, kHistoryViewHeight));
    }
    const qint64 spentMs = HistoryThreadCpuMs() - start;
    if (spentMs > kMaxHistoryPageCpuMs) {
        std::fprintf(stderr, "the message view's page took %lld ms of CPU\n", static_cast<long long>(spentMs));
        std::abort();
    }
    return std::size_t(laidOut.height());
}

} // namespace kcfuzz
