// The desktop entry that registers the program for "kestrunchat://" links.
#include "shell/ChatRequest.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

TEST(DesktopEntryTest, RegistersTheSchemeAndPassesTheLinkAsOneArgument)
{
    QFile file(QStringLiteral(KC_SOURCE_DIR "/app/kestrunchat.desktop.in"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/kestrunchat;")));
    // %u: the link arrives unquoted, as one argument; the request is what follows the scheme.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=@KC_PROGRAM_PATH@ %u")));
    EXPECT_EQ(ExtractChatRequestText(QStringLiteral("kestrunchat://srv|alice|chat|u102")),
              QStringLiteral("srv|alice|chat|u102"));
}
