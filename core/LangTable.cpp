#include "core/LangTable.h"

#include "platform/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringTokenizer>

namespace {

// The one section the client reads.
constexpr char kSectionName[] = "messenger";
// File name pattern of a language, and the language used when one is missing.
constexpr char kFilePattern[] = "messenger_%1.ini";
constexpr char kFallbackCode[] = "en";
// The profile reader's limits: a value keeps at most this many characters,
// and a key is at most this long (longer keys are skipped).
constexpr qsizetype kMaxValueLength = 1023;
constexpr qsizetype kMaxKeyLength = 99;
// Language files are a few hundred kilobytes at most; larger ones are not read.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// Byte order marks.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr char kUtf16LeBom[] = "\xFF\xFE";
constexpr char kUtf16BeBom[] = "\xFE\xFF";

QString Decode(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf16LeBom))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith(kUtf16BeBom))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith(kUtf8Bom))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    return QString::fromUtf8(bytes);
}

QString Unquote(const QString &value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

// "[name]" with blanks allowed around the name; FALSE for any other line.
bool SectionName(const QString &line, QString &name)
{
    if (!line.startsWith(u'['))
        return false;
    const qsizetype close = line.indexOf(u']');
    if (close < 0)
        return false;
    name = line.sliced(1, close - 1).trimmed();
    return true;
}

} // namespace

CLangTable::CLangTable() : m_strSection(QString::fromLatin1(kSectionName))
{}

QHash<QString, QString> CLangTable::ReadSection(const QByteArray &bytes, const QString &section)
{
    QHash<QString, QString> texts;
    bool inSection = false;
    bool seen = false;
    const QString text = Decode(bytes);
    for (QStringView rawLine : QStringTokenizer(text, u'\n')) {
        const QString line = rawLine.trimmed().toString();
        QString name;
        if (SectionName(line, name)) {
            // Only the first section of that name counts, as with the profile reader.
            inSection = !seen && name.compare(section, Qt::CaseInsensitive) == 0;
            seen = seen || inSection;
            continue;
        }
        if (!inSection || line.isEmpty() || line.startsWith(u';'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.first(equals).trimmed();
        if (key.isEmpty() || key.size() > kMaxKeyLength || texts.contains(key))
            continue;
        texts.insert(key, Unquote(line.sliced(equals + 1).trimmed()).left(kMaxValueLength));
    }
    return texts;
}

QString CLangTable::GetFolder() const
{
    if (!m_strFolder.isEmpty())
        return m_strFolder;
    return QDir(platform::GetProgramFolder()).filePath(QStringLiteral("Lang"));
}

QString CLangTable::FindFile(const QString &code) const
{
    const QDir folder(GetFolder());
    for (const QString &candidate : {code, QString::fromLatin1(kFallbackCode)}) {
        const QString path = folder.filePath(QString::fromLatin1(kFilePattern).arg(candidate));
        if (!candidate.isEmpty() && QFile::exists(path))
            return path;
    }
    return QString();
}

void CLangTable::Load()
{
    m_mapText.clear();
    QFile file(FindFile(m_strLanguage));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return;
    m_mapText = ReadSection(file.readAll(), m_strSection);
    for (QString &value : m_mapText) {
        value.replace(QLatin1String("\\n"), QLatin1String("\n"));
        const qsizetype zero = value.indexOf(QChar(u'\0'));
        if (zero >= 0)
            value.truncate(zero);
    }
}

QString CLangTable::Lookup(const QString &key) const
{
    return m_mapText.value(key);
}
