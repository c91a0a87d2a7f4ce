// Every language key the client's code asks for exists in both shipped
// language files. The sources are searched for GetLangText calls with a
// literal key (and the table's own Lookup).
#include "core/LangTable.h"
#include "tests/TestDirs.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// Folders of the client's code; tests, tools and the build are not searched.
const char *const kCodeFolders[] = {"platform", "core",     "transport", "protocol", "controls",
                                    "shell",    "contacts", "chat",      "media",    "app"};

// GetLangText("KEY"), GetLangText(QStringLiteral("KEY")), GetLangText(u"KEY"_s) and
// the same with Lookup on the table.
const QRegularExpression kKeyCall(QStringLiteral(
    R"re(\b(?:GetLangText|m_LangTable\.Lookup)\s*\(\s*(?:QStringLiteral\s*\(\s*|QString::fromLatin1\s*\(\s*|QLatin1String\s*\(\s*|u)?"([^"\\]+)")re"));

QSet<QString> KeysIn(const QString &source)
{
    QSet<QString> keys;
    for (auto it = kKeyCall.globalMatch(source); it.hasNext();)
        keys.insert(it.next().captured(1));
    return keys;
}

QSet<QString> KeysOfTheCode()
{
    QSet<QString> keys;
    for (const char *folder : kCodeFolders) {
        QDirIterator files(kctest::SourcePath("/%1").arg(QLatin1String(folder)),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                keys.unite(KeysIn(QString::fromUtf8(file.readAll())));
        }
    }
    return keys;
}

} // namespace

TEST(LangKeys, SearchFindsEveryFormOfCall)
{
    const QSet<QString> keys = KeysIn(QStringLiteral(
        R"(g_MainData.GetLangText("ONE"); GetLangText( QStringLiteral( "TWO" ) ); m_LangTable.Lookup(u"THREE"_s);
           GetLangText(QLatin1String("FOUR")); GetLangText(name); // GetLangTexts("NOT"))"));
    EXPECT_EQ(keys, (QSet<QString>{QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("THREE"),
                                   QStringLiteral("FOUR")}));
}

TEST(LangKeys, EveryKeyTheCodeAsksForIsInBothFiles)
{
    const QSet<QString> keys = KeysOfTheCode();
    for (const char *code : {"en", "ko"}) {
        QFile file(kctest::SourcePath("/resources/Lang/messenger_%1.ini").arg(QLatin1String(code)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << code;
        const QHash<QString, QString> texts = CLangTable::ReadSection(file.readAll(), QStringLiteral("messenger"));
        for (const QString &key : keys)
            EXPECT_TRUE(texts.contains(key)) << "messenger_" << code << ".ini lacks " << key.toStdString();
    }
}
