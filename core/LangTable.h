// The texts of one language by key, read from the section "messenger" of
// "Lang/messenger_<code>.ini" beside the program (English when that file is
// missing). Every caption and message of the client is looked up here.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class CLangTable
{
public:
    CLangTable();

    // (Re)fills the table from the file of m_strLanguage.
    void Load();
    // The text with each backslash-n turned into a line feed; empty when the
    // key (compared exactly) is missing.
    QString Lookup(const QString &key) const;
    int Count() const { return int(m_mapText.size()); }

    // The folder that holds the language files; the program's "Lang" folder
    // unless set (tests).
    void SetFolder(const QString &folder) { m_strFolder = folder; }
    QString GetFolder() const;
    // The file Load reads for a code, or empty when neither it nor the
    // English file exists.
    QString FindFile(const QString &code) const;

    // One section of a profile (INI) file as key -> value, in the profile
    // reader's manner: UTF-8 (BOM optional) or UTF-16 with BOM, section name
    // without case, ";" comment lines, blanks around keys and values and one
    // pair of enclosing quotes dropped, the first of repeated keys kept.
    static QHash<QString, QString> ReadSection(const QByteArray &bytes, const QString &section);

    QString m_strLanguage; // code of the file to load, such as "ko"
    const QString m_strSection;

private:
    QHash<QString, QString> m_mapText;
    QString m_strFolder;
};
